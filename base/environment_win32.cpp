#include <windows.h>

#include "base/environment.hpp"
#include "base/utf16.hpp"

namespace dervalon::base {

std::optional<std::string> environment_variable(const char* name) {
  std::wstring wide_name;
  for (const char* c = name; *c != '\0'; ++c) wide_name.push_back(static_cast<wchar_t>(*c));
  std::wstring value(64, L'\0');
  while (true) {
    // A set but empty variable answers 0 without an error; a missing one sets
    // ERROR_ENVVAR_NOT_FOUND.
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      break;
    }
    value.resize(length);  // The size needed, the terminating null included.
  }
  return utf16_to_utf8(std::u16string(value.begin(), value.end()));
}

}  // namespace dervalon::base

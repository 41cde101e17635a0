// Setting and clearing environment variables in tests, on POSIX and on Windows.
#pragma once

#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "base/utf16.hpp"
#else
#include <cstdlib>
#endif

namespace dervalon::test {

#ifdef _WIN32
// The UTF-16 form of `bytes`. Bytes that are not UTF-8 become unpaired surrogates, which
// the program reads back as text that is not valid Unicode, as a POSIX system would give.
inline std::wstring wide_for_test(const std::string& bytes) {
  if (const auto utf16 = base::utf8_to_utf16(bytes)) return {utf16->begin(), utf16->end()};
  std::wstring out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(static_cast<wchar_t>(byte < 0x80 ? byte : 0xDC00 | byte));
  }
  return out;
}
#endif

// Sets `name` to `value`; an empty value sets the variable to the empty string. Returns
// false when the system refused.
inline bool set_environment(const std::string& name, const std::string& value) {
#ifdef _WIN32
  return ::SetEnvironmentVariableW(wide_for_test(name).c_str(), wide_for_test(value).c_str()) != 0;
#else
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
#endif
}

inline bool unset_environment(const std::string& name) {
#ifdef _WIN32
  return ::SetEnvironmentVariableW(wide_for_test(name).c_str(), nullptr) != 0 ||
         ::GetLastError() == ERROR_ENVVAR_NOT_FOUND;
#else
  return ::unsetenv(name.c_str()) == 0;
#endif
}

// The variable's value as the program would read it.
inline std::optional<std::string> get_environment(const std::string& name) {
#ifdef _WIN32
  std::wstring value(32768, L'\0');
  ::SetLastError(ERROR_SUCCESS);
  const DWORD length = ::GetEnvironmentVariableW(wide_for_test(name).c_str(), value.data(),
                                                 static_cast<DWORD>(value.size()));
  if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  value.resize(length);
  return base::utf16_to_utf8(std::u16string(value.begin(), value.end()));
#else
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
#endif
}

}  // namespace dervalon::test

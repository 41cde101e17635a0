/*
 * Asks Windows for the message of an error code, trims its end and adds the code in decimal.
 */
#include <windows.h>

#include <string>

#include "base/error_text.hpp"
#include "base/utf16.hpp"

namespace dervalon::base {

std::string io_error_text(int error_number) {
  const auto code = static_cast<DWORD>(error_number);
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call allocates the text and stores its address in
  // `buffer`, hence the cast of a pointer to the pointer; LocalFree has to release it.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::u16string message;
  if (length != 0 && buffer != nullptr) message.assign(buffer, buffer + length);
  if (buffer != nullptr) ::LocalFree(buffer);
  // The system's messages end with a line break.
  while (!message.empty() &&
         (message.back() == u'\n' || message.back() == u'\r' || message.back() == u' ')) {
    message.pop_back();
  }
  const std::string text = message.empty() ? std::string("Unknown error") : utf16_to_utf8(message);
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace dervalon::base

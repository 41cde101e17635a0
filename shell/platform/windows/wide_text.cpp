/*
 * Converts text between UTF-8 and UTF-16 through the Win32 conversion calls, in two passes: the
 * first measures the result, the second fills a string of exactly that size. The strict and the
 * lossy way to UTF-8 share one helper and differ only in the flag they pass.
 */
#include "shell/platform/windows/wide_text.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <climits>
#include <string>

#include "base/error_text.hpp"

namespace dervalon::shell::windows {
namespace {

// Texts longer than an int can count are not converted; nothing in the program
// comes near that.
bool fits(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

std::string narrow(std::wstring_view text, DWORD flags) {
  if (text.empty() || !fits(text.size())) return {};
  const int length = static_cast<int>(text.size());
  // The length is explicit, so no terminating NUL is counted: the single unit "é" needs 2 bytes.
  const int needed =
      WideCharToMultiByte(CP_UTF8, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string out(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, flags, text.data(), length, out.data(), needed, nullptr, nullptr);
  return out;
}

}  // namespace

std::wstring to_wide(std::string_view text) {
  if (text.empty() || !fits(text.size())) return {};
  const int length = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring out(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), needed);
  return out;
}

std::optional<std::string> to_utf8(std::wstring_view text) {
  if (text.empty()) return std::string();
  std::string out = narrow(text, WC_ERR_INVALID_CHARS);
  // Empty input has already returned, so an empty result can only mean failure: an unpaired
  // surrogate, or a text that fits() refuses.
  if (out.empty()) return std::nullopt;
  return out;
}

std::string to_utf8_lossy(std::wstring_view text) { return narrow(text, 0); }

std::string system_error_text(unsigned long code) {
  return base::io_error_text(static_cast<int>(code));
}

}  // namespace dervalon::shell::windows

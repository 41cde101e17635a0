// UTF-8 inside the program, UTF-16 at the Win32 boundary; system error texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dervalon::shell::windows {

// `text` as UTF-16; ill-formed UTF-8 becomes U+FFFD.
[[nodiscard]] std::wstring to_wide(std::string_view text);

// `text` as UTF-8, or nothing when it holds an unpaired surrogate.
[[nodiscard]] std::optional<std::string> to_utf8(std::wstring_view text);

// `text` as UTF-8 with every unpaired surrogate replaced by U+FFFD.
[[nodiscard]] std::string to_utf8_lossy(std::wstring_view text);

// The system's description of the Win32 error `code` followed by " (os error {code})".
[[nodiscard]] std::string system_error_text(unsigned long code);

}  // namespace dervalon::shell::windows

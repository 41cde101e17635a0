// UTF-8 to UTF-16 and back, for the system calls of Windows, which take UTF-16.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dervalon::base {

// The UTF-16 form of well-formed UTF-8 text; nothing when `text` is not well-formed.
[[nodiscard]] std::optional<std::u16string> utf8_to_utf16(std::string_view text);

// The UTF-8 form of UTF-16 text. An unpaired surrogate, which Windows allows in names and
// variables, is written in the generalised form (three bytes, ED A0..BF xx), which is not
// well-formed UTF-8: `is_valid_utf8` refuses the result, so the text counts as not being
// valid Unicode, and it still turns back into the same UTF-16.
[[nodiscard]] std::string utf16_to_utf8(std::u16string_view text);

}  // namespace dervalon::base

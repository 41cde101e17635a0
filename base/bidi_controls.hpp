// The invisible characters that change the direction in which text is shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dervalon::base {

// True for the bidirectional formatting characters: the marks U+200E and U+200F, the
// embeddings and overrides U+202A..U+202E and the isolates U+2066..U+2069. In a file
// name they can make "rapor\u202Efdp.exe" show as "raporexe.pdf".
[[nodiscard]] constexpr bool is_bidi_control(std::uint32_t code_point) noexcept {
  return code_point == 0x200E || code_point == 0x200F ||
         (code_point >= 0x202A && code_point <= 0x202E) ||
         (code_point >= 0x2066 && code_point <= 0x2069);
}

// `text` without its bidirectional formatting characters. Ill-formed UTF-8 is repaired
// as by `to_valid_utf8`, so the result is always well-formed; well-formed text without
// such characters comes back unchanged.
[[nodiscard]] std::string without_bidi_controls(std::string_view text);

}  // namespace dervalon::base

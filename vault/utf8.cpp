/*
 * Validation decodes the text; counting inspects single bytes and detects no malformed input.
 */
#include "vault/utf8.hpp"

#include <unicode/utf8.h>

namespace dervalon::vault {

bool is_valid_utf8(std::string_view text) {
  // ICU's decoder rejects overlong forms, surrogates and values past U+10FFFF.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // Moves i past the sequence; c turns negative when it is ill-formed.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::size_t count_scalar_values(std::string_view text) {
  std::size_t count = 0;
  for (const char byte : text) {
    // Skips continuation bytes: C3 A9 counts once, as A9 masks to 80.
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace dervalon::vault

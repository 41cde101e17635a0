/*
 * Converts between UTF-8 and UTF-16 by way of code points. Decoding and ordinary encoding come
 * from the UTF-8 helpers; the surrogate arithmetic is done here.
 */
#include "base/utf16.hpp"

#include <cstdint>

#include "base/utf8.hpp"

namespace dervalon::base {
namespace {

bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The three-byte form of a code point below U+10000, surrogates included.
void append_three_bytes(std::string& out, std::uint32_t unit) {
  out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
  out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
}

}  // namespace

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  // Decoding goes on past an error with U+FFFD in its place, so the finished `out` is dropped when
  // `valid` is false.
  const bool valid = decode_utf8(text, [&out](std::uint32_t code_point) {
    if (code_point < 0x10000) {
      out.push_back(static_cast<char16_t>(code_point));
    } else {
      // U+1F600 less 0x10000 is 0xF600: the upper bits, 0x3D, give D83D and the lower ten, 0x200,
      // give DE00.
      code_point -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
    }
  });
  if (!valid) return std::nullopt;
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint32_t unit = text[i];
    if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      // Advancing `i` here uses up the low half, which the next round would otherwise take for an
      // unpaired surrogate.
      const std::uint32_t low = text[++i];
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      // A lone D800 becomes ED A0 80.
      append_three_bytes(out, unit);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

}  // namespace dervalon::base

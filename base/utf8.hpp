// UTF-8 checks, decoding and repair on byte strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dervalon::base {

// Calls emit(code point) for each scalar value in `bytes`; each maximal ill-formed
// subpart (the Encoding Standard's "UTF-8 decode", Unicode table 3-7) is replaced by
// U+FFFD. Returns true when no replacement was needed.
template <typename Emit>
bool decode_utf8(std::string_view bytes, Emit&& emit) {
  bool valid = true;
  std::uint32_t code_point = 0;
  int needed = 0;
  int seen = 0;
  unsigned lower = 0x80;
  unsigned upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned byte = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      ++i;
      if (byte <= 0x7F) {
        emit(static_cast<std::uint32_t>(byte));
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
        code_point = byte & 0x1Fu;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
        code_point = byte & 0x0Fu;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
        code_point = byte & 0x07u;
      } else {
        valid = false;
        emit(std::uint32_t{0xFFFD});
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      // The byte ends the broken sequence and is read again on its own.
      code_point = 0;
      needed = 0;
      seen = 0;
      lower = 0x80;
      upper = 0xBF;
      valid = false;
      emit(std::uint32_t{0xFFFD});
      continue;
    }
    ++i;
    lower = 0x80;
    upper = 0xBF;
    code_point = (code_point << 6) | (byte & 0x3Fu);
    if (++seen == needed) {
      emit(code_point);
      code_point = 0;
      needed = 0;
      seen = 0;
    }
  }
  if (needed != 0) {
    valid = false;
    emit(std::uint32_t{0xFFFD});
  }
  return valid;
}

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

// The number of Unicode scalar values in well-formed UTF-8 text.
[[nodiscard]] std::size_t count_scalar_values(std::string_view text) noexcept;

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, std::uint32_t code_point);

// `bytes` with every maximal ill-formed subpart replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);

}  // namespace dervalon::base

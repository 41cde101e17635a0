// Byte-level helpers shared by the URL parser: UTF-8 decoding as the Encoding
// Standard's "UTF-8 decode" does it, and the URL Standard's percent-encode sets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dervalon::url::detail {

// Calls emit(code point) for each scalar value in bytes; ill-formed sequences are
// replaced by U+FFFD with the Encoding Standard's rules (maximal subparts). Returns true
// when no replacement was needed.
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

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, std::uint32_t code_point);

// Appends the UTF-16 form of a scalar value.
void append_utf16(std::u16string& out, std::uint32_t code_point);

// bytes with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// The percent-encode sets of the URL Standard. Each includes the ones above it, except
// that component is not used here and special_query adds "'" to query.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

bool in_encode_set(unsigned char byte, EncodeSet set) noexcept;

// Appends byte to out, percent-encoded ("%XX", upper-case hex) when it is in set.
// Applied to each byte of a UTF-8 sequence this is the standard's "UTF-8 percent-encode".
void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set);
void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set);

// The standard's "percent-decode": "%XX" with two hex digits becomes the byte 0xXX; any
// other "%" stays as it is.
std::string percent_decode(std::string_view input);

constexpr bool is_ascii_alpha(int c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_digit(int c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_hex_digit(int c) noexcept {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool is_ascii_alphanumeric(int c) noexcept {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
constexpr char ascii_lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr int hex_value(int c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace dervalon::url::detail

/*
 * Turns code points into UTF-16 and bytes into percent-encoded URL text. The string overload feeds
 * its bytes one by one to the single-byte overload, which asks in_encode_set whether to copy or
 * escape; the append functions add to the caller's string and keep no state.
 */
#include "encoding.hpp"

namespace dervalon::url::detail {

void append_utf16(std::u16string& out, std::uint32_t code_point) {
  if (code_point < 0x10000) {
    out.push_back(static_cast<char16_t>(code_point));
    return;
  }
  // Splits the remaining 20 bits into a surrogate pair: U+1F600 leaves 0xF600, giving 0xD800 +
  // 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
  code_point -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
}

// '%' is in none of the sets, so escapes already present in the input are not escaped again.
bool in_encode_set(unsigned char byte, EncodeSet set) noexcept {
  // C0 control percent-encode set: C0 controls and everything above U+007E.
  if (byte < 0x20 || byte > 0x7E) return true;
  if (set == EncodeSet::c0_control) return false;
  // Answered apart from the sets below, because the backtick belongs here but not to the query
  // set.
  if (set == EncodeSet::fragment) {
    return byte == ' ' || byte == '"' || byte == '<' || byte == '>' || byte == '`';
  }
  // Query percent-encode set.
  if (byte == ' ' || byte == '"' || byte == '#' || byte == '<' || byte == '>') return true;
  if (set == EncodeSet::query) return false;
  if (set == EncodeSet::special_query) return byte == '\'';
  // Path percent-encode set.
  if (byte == '?' || byte == '^' || byte == '`' || byte == '{' || byte == '}') return true;
  if (set == EncodeSet::path) return false;
  // Userinfo percent-encode set.
  return byte == '/' || byte == ':' || byte == ';' || byte == '=' || byte == '@' ||
         (byte >= '[' && byte <= '^') || byte == '|';
}

void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  if (!in_encode_set(byte, set)) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  constexpr std::string_view hex = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(hex[byte >> 4]);
  out.push_back(hex[byte & 0x0F]);
}

void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
  for (const char c : bytes) append_percent_encoded(out, static_cast<unsigned char>(c), set);
}

}  // namespace dervalon::url::detail

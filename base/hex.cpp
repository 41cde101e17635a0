/*
 * Turns bytes into hex text, one pair of digits at a time.
 */
#include "base/hex.hpp"

namespace dervalon::base {

void append_hex(std::string& out, std::uint8_t byte) {
  constexpr char digits[] = "0123456789abcdef";
  // The high half goes first: 0xa7 gives digits[10], 'a', then digits[7], '7'.
  out.push_back(digits[byte >> 4]);
  out.push_back(digits[byte & 0x0F]);
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) append_hex(text, byte);
  return text;
}

}  // namespace dervalon::base

/*
 * Turns sixteen bytes from fill_secure_random into UUID text, passing on its error.
 */
#include "vault/secure_random.hpp"

#include <array>

#include "base/hex.hpp"

namespace dervalon::vault {

std::expected<std::string, std::string> random_uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto filled = fill_secure_random(bytes); !filled) return std::unexpected(filled.error());
  // The low half stays random: 0xA7 becomes 0x47. Byte 8 keeps six random bits: 0xFF becomes 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 9562 variant
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    base::append_hex(text, bytes[i]);
  }
  return text;
}

}  // namespace dervalon::vault

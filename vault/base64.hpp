// Standard Base64 (RFC 4648 section 4) with strict decoding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dervalon::vault {

// Encodes with the "+/" alphabet and "=" padding.
[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);

// Decodes strictly: only alphabet characters, the length a multiple of four,
// exactly the padding that the data needs, and zero unused bits in the last
// character. Anything else, white space included, gives nullopt.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace dervalon::vault

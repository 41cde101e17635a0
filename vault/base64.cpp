#include "vault/base64.hpp"

#include <openssl/evp.h>

#include <array>

namespace dervalon::vault {
namespace {

// The value of each alphabet character, or -1 for every other byte.
constexpr std::array<std::int8_t, 256> make_decode_table() {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr auto decode_table = make_decode_table();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  // EVP_EncodeBlock writes a terminating NUL after the text, hence the +1.
  std::string buffer(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(buffer.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  buffer.resize(static_cast<std::size_t>(written));
  return buffer;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // OpenSSL's decoder skips white space and tolerates stray trailing bits, so
  // the strict form is decoded here.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') {
    padding = text[text.size() - 2] == '=' ? 2 : 1;
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t data_chars = last ? 4 - padding : 4;
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      std::uint32_t value = 0;
      if (j < data_chars) {
        const std::int8_t decoded = decode_table[static_cast<unsigned char>(text[i + j])];
        if (decoded < 0) return std::nullopt;
        value = static_cast<std::uint8_t>(decoded);
      }
      group = (group << 6) | value;
    }
    // The bits of the last data character that no output byte uses must be zero.
    if (last && padding == 1 && (group & 0xFFu) != 0) return std::nullopt;
    if (last && padding == 2 && (group & 0xFFFFu) != 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    if (data_chars > 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    if (data_chars > 3) bytes.push_back(static_cast<std::uint8_t>(group));
  }
  return bytes;
}

}  // namespace dervalon::vault

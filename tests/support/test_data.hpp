// Reading the JSON data files that drive table tests.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace dervalon::test {

inline rapidjson::Document load_json(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  const std::string text(std::istreambuf_iterator<char>(in), {});
  rapidjson::Document document;
  // Parse copies strings into the document's own allocator, so the returned document stays valid
  // after `text` is gone.
  if (document.Parse(text.c_str()).HasParseError()) {
    throw std::runtime_error("bad JSON in " + path.string());
  }
  return document;
}

// Takes two digits at a time, in either case: "0aFF" gives 10, 255. An odd last digit is dropped,
// and a pair that doesn't start as a number makes std::stoi throw.
inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// Writes the high half of each byte first, in lowercase: 0xA7 becomes "a7".
inline std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : bytes) {
    hex.push_back(digits[byte >> 4]);
    hex.push_back(digits[byte & 0x0F]);
  }
  return hex;
}

// Bytes above 0x7F keep their bit pattern even where char is signed: -61 becomes 0xC3.
inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace dervalon::test

// Bytes from the operating system's cryptographically secure random source.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace dervalon::vault {

// Fills `out` from the system (getrandom on Linux, BCryptGenRandom on Windows); fails with a text
// when the source cannot.
[[nodiscard]] std::expected<void, std::string> fill_secure_random(std::span<std::uint8_t> out);

// A random version-4 UUID in lower-case hyphenated form (8-4-4-4-12).
[[nodiscard]] std::expected<std::string, std::string> random_uuid_v4();

}  // namespace dervalon::vault

// Hexadecimal text of bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace dervalon::base {

// Two lower-case hex digits per byte, e.g. {0x0f, 0xa0} -> "0fa0".
[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);

// Appends the two lower-case hex digits of `byte` to `out`.
void append_hex(std::string& out, std::uint8_t byte);

}  // namespace dervalon::base

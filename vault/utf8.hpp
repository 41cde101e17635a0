// UTF-8 checks on byte strings.
#pragma once

#include <cstddef>
#include <string_view>

namespace dervalon::vault {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// The number of Unicode scalar values in well-formed UTF-8 text.
[[nodiscard]] std::size_t count_scalar_values(std::string_view text);

}  // namespace dervalon::vault

/*
 * Decodes in a single pass, so decoded bytes are not read again: "%2541" gives "%41".
 */
#include "base/percent.hpp"

#include "base/ascii.hpp"

namespace dervalon::base {

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Both digits must lie inside the input, so a "%4" at the end is copied as it is.
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

}  // namespace dervalon::base

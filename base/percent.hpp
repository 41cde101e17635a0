// Percent-decoding (RFC 3986 section 2.1, the URL Standard's "percent-decode").
#pragma once

#include <string>
#include <string_view>

namespace dervalon::base {

// "%XX" with two hex digits becomes the byte 0xXX; any other "%" stays as it is.
[[nodiscard]] std::string percent_decode(std::string_view input);

}  // namespace dervalon::base

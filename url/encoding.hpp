// Byte-level helpers shared by the URL parser: the URL Standard's percent-encode sets,
// and the base library's UTF-8, ASCII and percent-decoding helpers under short names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/ascii.hpp"
#include "base/percent.hpp"
#include "base/utf8.hpp"

namespace dervalon::url::detail {

using base::append_utf8;
using base::ascii_lower;
using base::decode_utf8;
using base::hex_value;
using base::is_ascii_alpha;
using base::is_ascii_alphanumeric;
using base::is_ascii_digit;
using base::is_ascii_hex_digit;
using base::percent_decode;
using base::to_valid_utf8;

// Appends the UTF-16 form of a scalar value.
void append_utf16(std::u16string& out, std::uint32_t code_point);

// The percent-encode sets of the URL Standard. Each includes the ones above it, except
// that component is not used here and special_query adds "'" to query.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

bool in_encode_set(unsigned char byte, EncodeSet set) noexcept;

// Appends byte to out, percent-encoded ("%XX", upper-case hex) when it is in set.
// Applied to each byte of a UTF-8 sequence this is the standard's "UTF-8 percent-encode".
void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set);
void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set);

}  // namespace dervalon::url::detail

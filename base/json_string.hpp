// JSON string quoting.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dervalon::base {

// `text` as a JSON string: quoted, with what JSON requires escaped and nothing
// else (the quotation mark and the backslash; control characters as \b, \t, \n,
// \f, \r or \u00XX with upper-case digits). Other bytes are copied as they are.
[[nodiscard]] std::string json_string(std::string_view text);

// The length of json_string(text), without making it.
[[nodiscard]] std::size_t json_string_length(std::string_view text) noexcept;

// Appends json_string(text) to `out`.
void append_json_string(std::string& out, std::string_view text);

// Writes json_string(text) at `out`, which has room for json_string_length(text)
// bytes, and returns the end of what it wrote.
char* write_json_string(char* out, std::string_view text) noexcept;

}  // namespace dervalon::base

// Reads the JSON text of a host command call or of its arguments, within bounds.
//
// This reader avoids <expected>, so that its fuzzer builds with clang 14 and
// libstdc++ 12 as the URL parser's does.
#pragma once

#include <rapidjson/document.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dervalon::commands {

// The longest text accepted: far more than any path or passphrase needs.
inline constexpr std::size_t max_json_text_bytes = std::size_t{1} << 20;
// The deepest nesting of arrays and objects accepted.
inline constexpr unsigned max_json_depth = 32;

// Parses `text` into `out` without recursion (deep nesting cannot exhaust the
// stack), refusing a text longer than max_json_text_bytes or nested deeper than
// max_json_depth. Gives nothing on success, otherwise a description of the fault.
[[nodiscard]] std::optional<std::string> parse_json_text(std::string_view text,
                                                         rapidjson::Document& out);

}  // namespace dervalon::commands

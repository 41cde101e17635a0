// JSON string quoting.
#pragma once

#include <string>
#include <string_view>

namespace dervalon::base {

// `text` as a JSON string: quoted, with what JSON requires escaped.
[[nodiscard]] std::string json_string(std::string_view text);

}  // namespace dervalon::base

// Entry point of the basic URL parser for code that cannot use <expected>.
#pragma once

#include <string_view>

#include "result.hpp"
#include "url/record.hpp"

namespace dervalon::url::detail {

// The work of dervalon::url::parse.
Result<Url> parse_url(std::string_view input);

}  // namespace dervalon::url::detail

// Entry point of the basic URL parser for code that cannot use <expected>.
#pragma once

#include <string_view>

#include "dervalon/url/record.hpp"
#include "result.hpp"

namespace dervalon::url::detail {

// The work of dervalon::url::parse.
Result<Url> parse_url(std::string_view input);

}  // namespace dervalon::url::detail

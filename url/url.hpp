// WHATWG URL parsing for absolute URLs, following the URL Standard.
//
// The parser covers the "basic URL parser" without a base URL and without a state
// override: special and non-special schemes, credentials, domains (with UTS #46
// processing through ICU), IPv4 hosts in all their legacy forms, IPv6 hosts, opaque
// hosts, ports, paths, opaque paths, queries and fragments. A failure carries one of
// the fixed descriptions of dervalon::url::error (record.hpp), which the caller shows
// to the user as is.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "url/record.hpp"

namespace dervalon::url {

// Parses input as an absolute URL. Input bytes that are not valid UTF-8 are read as
// U+FFFD, as a UTF-8 decoder does. On failure the error is one of the descriptions in
// dervalon::url::error.
[[nodiscard]] std::expected<Url, std::string> parse(std::string_view input);

}  // namespace dervalon::url

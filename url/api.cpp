/*
 * Runs the internal parser and returns its Url, or an owned string copy of its error.
 */
#include "parser.hpp"
#include "url/url.hpp"

namespace dervalon::url {

std::expected<Url, std::string> parse(std::string_view input) {
  auto result = detail::parse_url(input);
  if (!result) return std::unexpected(std::string(result.error()));
  return std::move(*result);
}

}  // namespace dervalon::url

/*
 * Forms the address the probe requests and judges its scheme by the text alone, with no network
 * access.
 */
#include "local_ai/probe_address.hpp"

#include "base/ascii.hpp"

namespace dervalon::local_ai {

std::string request_address(std::string_view base_url) {
  const std::size_t end = base_url.find_last_not_of('/');
  // An empty base, or one of slashes only, leaves nothing to keep, so the result is just
  // "/api/tags", which scheme_failure() refuses for want of a colon.
  std::string address(base_url.substr(0, end == std::string_view::npos ? 0 : end + 1));
  address += "/api/tags";
  return address;
}

std::optional<ProbeFailure> scheme_failure(std::string_view address) {
  const std::size_t colon = address.find(':');
  if (colon == 0 || colon == std::string_view::npos) return ProbeFailure::invalid_address;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = address[i];
    const bool other = base::is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
    // A digit may not come first: "1a:" is invalid, while "a1:" passes this loop and ends as an
    // unsupported scheme.
    if (!base::is_ascii_alpha(c) && (i == 0 || !other)) return ProbeFailure::invalid_address;
  }
  const std::string_view scheme = address.substr(0, colon);
  if (base::equals_ignoring_ascii_case(scheme, "http") ||
      base::equals_ignoring_ascii_case(scheme, "https")) {
    return std::nullopt;
  }
  return ProbeFailure::unsupported_scheme;
}

}  // namespace dervalon::local_ai

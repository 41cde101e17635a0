// Punycode (RFC 3492) encoding of one label, for labels of any length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dervalon::url::detail {

// The Punycode encoding of code_points (scalar values), without the "xn--" prefix: the
// basic code points in order, a "-" when there were any, then the deltas. Letters are
// lower case. ICU's encoder refuses labels of more than 1,000 code points; this one has
// no limit. nullopt only when a delta would overflow, which needs billions of code
// points.
std::optional<std::string> punycode_encode(const std::vector<std::uint32_t>& code_points);

}  // namespace dervalon::url::detail

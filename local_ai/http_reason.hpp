// Reason phrases of the IANA HTTP status code registry.
#pragma once

#include <string>
#include <string_view>

namespace dervalon::local_ai {

// The registered reason phrase for `code` ("Not Found" for 404), or an empty view when the
// registry has none (unassigned codes and the "(Unused)" entries 306 and 418).
[[nodiscard]] std::string_view reason_phrase(long code) noexcept;

// "HTTP {code} {reason}", with "<unknown status code>" in place of a missing phrase.
[[nodiscard]] std::string http_status_text(long code);

}  // namespace dervalon::local_ai

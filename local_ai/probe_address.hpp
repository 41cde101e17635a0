// The parts of the local AI probe below the environment: address forming and the single GET
// that yields a status code or the client's failure text.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "local_ai/probe_failure.hpp"

namespace dervalon::local_ai {

// Used when DERVALON_LOCAL_AI_URL is not set.
inline constexpr std::string_view k_default_base_url = "http://127.0.0.1:11434";

// Bound on the whole exchange: resolving, connecting, sending and receiving the headers.
inline constexpr std::chrono::milliseconds k_probe_timeout{2000};

// `base_url` with every trailing '/' removed, followed by "/api/tags".
[[nodiscard]] std::string request_address(std::string_view base_url);

// Why `address` cannot be probed, judged by its scheme alone (RFC 3986: a letter, then
// letters, digits, "+", "-" or "."; then ":"): no scheme at all is an invalid address, a
// scheme other than http or https (any case) an unsupported one. Both clients ask this
// first, so these failures read the same on every platform.
[[nodiscard]] std::optional<ProbeFailure> scheme_failure(std::string_view address);

// Sends one GET to `address` with a fresh client (libcurl on Linux, WinHTTP on Windows) and
// its default settings, redirects not followed, and stops as soon as the final status line
// and headers have arrived, so the body is never read. Returns the final status code, or
// the text of the reason no answer arrived (probe_failure.hpp: invalid address, connection
// failure, time-out, ...), the same on both platforms.
[[nodiscard]] std::expected<long, std::string> probe_status(const std::string& address,
                                                            std::chrono::milliseconds timeout);

}  // namespace dervalon::local_ai

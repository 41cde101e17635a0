// Why a probe got no answer, and the one text each reason reads as. The libcurl probe
// (Linux) and the WinHTTP probe (Windows) both map their client's failures onto these
// reasons, so the same situation gives the same `error` text on both platforms.
#pragma once

#include <string_view>

namespace dervalon::local_ai {

enum class ProbeFailure {
  invalid_address,     // not an absolute URL the client can send to
  unsupported_scheme,  // a scheme other than http and https
  cannot_resolve,      // the host name has no address
  cannot_connect,      // nothing listens, or the connection was refused
  timed_out,           // no complete answer within the time-out
  connection_lost,     // the connection broke while sending or receiving
  bad_answer,          // what came back is not an HTTP answer
  secure_channel,      // the TLS handshake or the server's certificate failed
  out_of_resources,    // the client could not be created or ran out of memory
  client_failure,      // any other failure of the client
};

// The reason's text. The wording is libcurl's, which the program reported before it had a
// second client, so the replies on Linux did not change.
[[nodiscard]] std::string_view probe_failure_text(ProbeFailure failure) noexcept;

}  // namespace dervalon::local_ai

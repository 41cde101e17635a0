/*
 * Turns a web error status into the two texts of a LoadFailure: a sentence for the user, found
 * through a constant table, and a line with the numeric code. Statuses outside the table still
 * give the code line.
 */
#include "shell/platform/webview2/load_failure.hpp"

#include <array>
#include <string>

#include "shell/network_failure.hpp"

namespace dervalon::shell::webview2 {
namespace {

constexpr std::string_view domain = "webview2";

// Puts the shared domain on each table entry. The lookup passes the same domain, so entry and
// query agree on both domain and number.
constexpr NetworkFailureRule rule(COREWEBVIEW2_WEB_ERROR_STATUS status, NetworkFailure kind) {
  return {domain, static_cast<int>(status), kind};
}

// The runtime's statuses for the failures the user can act on.
constexpr std::array rules = {
    rule(COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, NetworkFailure::connection_refused),
    rule(COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, NetworkFailure::name_not_resolved),
    rule(COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, NetworkFailure::timed_out),
    rule(COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, NetworkFailure::offline),
    rule(COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, NetworkFailure::offline),
    rule(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT,
         NetworkFailure::secure_connection),
    rule(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, NetworkFailure::secure_connection),
    rule(COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS,
         NetworkFailure::secure_connection),
    rule(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED, NetworkFailure::secure_connection),
    rule(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, NetworkFailure::secure_connection),
};

}  // namespace

LoadFailure load_failure(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  const int code = static_cast<int>(status);
  // The runtime reports a lost network as a status of its own: no second look is needed.
  const auto sentence = load_failure_sentence(rules, domain, code, true);
  // No matching sentence gives an empty string, not an error, so whoever shows the failure must
  // allow for that. The engine text is filled in either way; a status of 9 would read "WebView2
  // hata kodu 9".
  return {.sentence = sentence ? std::string(*sentence) : std::string(),
          .engine_text = "WebView2 hata kodu " + std::to_string(code)};
}

}  // namespace dervalon::shell::webview2

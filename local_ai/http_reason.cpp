/*
 * Turns a numeric HTTP status code into its reason phrase or into a full status text for messages.
 * Both paths end in one binary search over a constant table, and the text builder supplies its own
 * wording when the search finds nothing. The search depends on the table's order, which is checked
 * at compile time.
 */
#include "local_ai/http_reason.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace dervalon::local_ai {
namespace {

struct Entry {
  long code;
  std::string_view phrase;
};

// Permanent registrations of https://www.iana.org/assignments/http-status-codes (RFC 9110
// names), sorted by code. Temporary registrations and "(Unused)" entries are left out.
constexpr std::array k_registry{
    Entry{100, "Continue"},
    Entry{101, "Switching Protocols"},
    Entry{102, "Processing"},
    Entry{103, "Early Hints"},
    Entry{200, "OK"},
    Entry{201, "Created"},
    Entry{202, "Accepted"},
    Entry{203, "Non-Authoritative Information"},
    Entry{204, "No Content"},
    Entry{205, "Reset Content"},
    Entry{206, "Partial Content"},
    Entry{207, "Multi-Status"},
    Entry{208, "Already Reported"},
    Entry{226, "IM Used"},
    Entry{300, "Multiple Choices"},
    Entry{301, "Moved Permanently"},
    Entry{302, "Found"},
    Entry{303, "See Other"},
    Entry{304, "Not Modified"},
    Entry{305, "Use Proxy"},
    Entry{307, "Temporary Redirect"},
    Entry{308, "Permanent Redirect"},
    Entry{400, "Bad Request"},
    Entry{401, "Unauthorized"},
    Entry{402, "Payment Required"},
    Entry{403, "Forbidden"},
    Entry{404, "Not Found"},
    Entry{405, "Method Not Allowed"},
    Entry{406, "Not Acceptable"},
    Entry{407, "Proxy Authentication Required"},
    Entry{408, "Request Timeout"},
    Entry{409, "Conflict"},
    Entry{410, "Gone"},
    Entry{411, "Length Required"},
    Entry{412, "Precondition Failed"},
    Entry{413, "Content Too Large"},
    Entry{414, "URI Too Long"},
    Entry{415, "Unsupported Media Type"},
    Entry{416, "Range Not Satisfiable"},
    Entry{417, "Expectation Failed"},
    Entry{421, "Misdirected Request"},
    Entry{422, "Unprocessable Content"},
    Entry{423, "Locked"},
    Entry{424, "Failed Dependency"},
    Entry{425, "Too Early"},
    Entry{426, "Upgrade Required"},
    Entry{428, "Precondition Required"},
    Entry{429, "Too Many Requests"},
    Entry{431, "Request Header Fields Too Large"},
    Entry{451, "Unavailable For Legal Reasons"},
    Entry{500, "Internal Server Error"},
    Entry{501, "Not Implemented"},
    Entry{502, "Bad Gateway"},
    Entry{503, "Service Unavailable"},
    Entry{504, "Gateway Timeout"},
    Entry{505, "HTTP Version Not Supported"},
    Entry{506, "Variant Also Negotiates"},
    Entry{507, "Insufficient Storage"},
    Entry{508, "Loop Detected"},
    Entry{510, "Not Extended"},
    Entry{511, "Network Authentication Required"},
};

// A row added out of order stops the build here; otherwise the binary search could miss codes that
// are present. Equal codes would pass, and the search would then give the first of them.
static_assert(std::ranges::is_sorted(k_registry, {}, &Entry::code));

}  // namespace

std::string_view reason_phrase(long code) noexcept {
  const auto* it = std::ranges::lower_bound(k_registry, code, {}, &Entry::code);
  // The search gives the first row whose code isn't below the one asked for, so the row must still
  // be compared: 418 lands on 421 and gives an empty view. A code above 511 lands on the end,
  // which must be tested before the row is read.
  if (it == k_registry.end() || it->code != code) {
    return {};
  }
  return it->phrase;
}

std::string http_status_text(long code) {
  const std::string_view phrase = reason_phrase(code);
  std::string text = "HTTP " + std::to_string(code) + " ";
  // For 404 the text is "HTTP 404 Not Found"; 418 has no phrase, so the placeholder follows the
  // number instead.
  text += phrase.empty() ? std::string_view{"<unknown status code>"} : phrase;
  return text;
}

}  // namespace dervalon::local_ai

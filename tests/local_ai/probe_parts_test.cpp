// The pure parts of the probe: the text check for environment values, the request address and
// the status texts.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "local_ai/http_reason.hpp"
#include "local_ai/probe_address.hpp"

namespace dervalon::local_ai {
namespace {

TEST(RequestAddress, RemovesEveryTrailingSlashAndAppendsTheTagsPath) {
  const struct {
    std::string_view base;
    std::string_view expected;
  } cases[] = {
      {"http://127.0.0.1:11434", "http://127.0.0.1:11434/api/tags"},
      {"http://127.0.0.1:11434/", "http://127.0.0.1:11434/api/tags"},
      {"http://127.0.0.1:11434///", "http://127.0.0.1:11434/api/tags"},
      {"http://host/base/", "http://host/base/api/tags"},
      {"http://host//base//", "http://host//base/api/tags"},
      {" http://host/ ", " http://host/ /api/tags"},
      {"", "/api/tags"},
      {"///", "/api/tags"},
      {"api", "api/api/tags"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(request_address(c.base), c.expected) << "base: '" << c.base << "'";
  }
}

// The number is printed even when there is no phrase for it. Codes 306 and 418 lie between known
// codes and still get the marker, so a range check could not replace the lookup.
TEST(HttpStatusText, UsesTheRegisteredReasonPhraseOrMarksTheCodeUnknown) {
  const struct {
    long code;
    std::string_view expected;
  } cases[] = {
      {103, "HTTP 103 Early Hints"},
      {200, "HTTP 200 OK"},
      {203, "HTTP 203 Non-Authoritative Information"},
      {226, "HTTP 226 IM Used"},
      {301, "HTTP 301 Moved Permanently"},
      {306, "HTTP 306 <unknown status code>"},
      {308, "HTTP 308 Permanent Redirect"},
      {404, "HTTP 404 Not Found"},
      {413, "HTTP 413 Content Too Large"},
      {418, "HTTP 418 <unknown status code>"},
      {422, "HTTP 422 Unprocessable Content"},
      {451, "HTTP 451 Unavailable For Legal Reasons"},
      {500, "HTTP 500 Internal Server Error"},
      {511, "HTTP 511 Network Authentication Required"},
      {512, "HTTP 512 <unknown status code>"},
      {599, "HTTP 599 <unknown status code>"},
      {999, "HTTP 999 <unknown status code>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http_status_text(c.code), c.expected);
  }
}

TEST(ReasonPhrase, IsEmptyOutsideTheRegistry) {
  // Covers values below 100, gaps between known codes, values past the last one and a negative
  // number; each must give an empty phrase.
  for (const long code : {0L, 99L, 104L, 199L, 299L, 306L, 418L, 509L, 600L, -404L}) {
    EXPECT_TRUE(reason_phrase(code).empty()) << code;
  }
  // The lowest and highest codes with a phrase in these tests.
  EXPECT_EQ(reason_phrase(100), "Continue");
  EXPECT_EQ(reason_phrase(511), "Network Authentication Required");
}

}  // namespace
}  // namespace dervalon::local_ai

// The parser's records, its failure descriptions and origins.
#include "url/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "dervalon/identity.hpp"

namespace {

using dervalon::url::HostKind;
namespace error = dervalon::url::error;

// The expected text is compared by value with what parse() returns as its error, so a row that
// fails for the wrong reason fails the test too.
struct FailureCase {
  std::string_view input;
  std::string_view description;
};

// Adds nothing to the base; it ties the TEST_P body to the rows instantiated below.
class ParseFailure : public testing::TestWithParam<FailureCase> {};

// Each description is reached, and the standard's failures without a description of
// their own map to the closest one.
TEST_P(ParseFailure, GivesItsDescription) {
  const auto url = dervalon::url::parse(GetParam().input);
  // ASSERT stops here when the input parses, because error() may be read only on a failed result.
  // The message dereferences url, which is fine since gtest builds it just when the assertion
  // fails, and then url holds a value.
  ASSERT_FALSE(url.has_value()) << "parsed as " << url->href();
  EXPECT_EQ(url.error(), GetParam().description);
}

// Several rows sit just past a limit: 65536 is one above the largest port, 0x100000000 is 2^32 and
// so one above the largest IPv4 address, and 09 is read as octal because of its leading zero,
// where 9 is no digit. "a%25b" decodes to "a%b" before the character check. "%C2%AD" is a soft
// hyphen, which the mapping drops; the host left empty by that counts as invalid_idn, not
// empty_host.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, ParseFailure,
    testing::Values(FailureCase{"", error::relative_without_base},
                    FailureCase{"workspace.kelo.app", error::relative_without_base},
                    FailureCase{"//workspace.kelo.app/", error::relative_without_base},
                    FailureCase{"1http://x/", error::relative_without_base},
                    FailureCase{"https://", error::empty_host},
                    FailureCase{"https://user@/x", error::empty_host},
                    FailureCase{"https://:443/", error::empty_host},
                    FailureCase{"sc://user@", error::empty_host},
                    FailureCase{"https://exa mple.com/", error::invalid_domain_character},
                    FailureCase{"https://a%25b/", error::invalid_domain_character},
                    FailureCase{"sc://a<b/", error::invalid_domain_character},
                    FailureCase{"https://xn--a.\xC3\x9F/", error::invalid_idn},
                    FailureCase{"https://%C2%AD/", error::invalid_idn},
                    FailureCase{"https://%FF.example/", error::invalid_idn},
                    FailureCase{"https://host:65536/", error::invalid_port},
                    FailureCase{"https://host:8o/", error::invalid_port},
                    FailureCase{"sc://host:-1", error::invalid_port},
                    FailureCase{"https://1.2.3.256/", error::invalid_ipv4},
                    FailureCase{"https://1.2.3.4.5/", error::invalid_ipv4},
                    FailureCase{"https://0x100000000/", error::invalid_ipv4},
                    FailureCase{"https://09.1/", error::invalid_ipv4},
                    FailureCase{"https://[::1/", error::invalid_ipv6},
                    FailureCase{"https://[1:2:3:4:5:6:7:8:9]/", error::invalid_ipv6},
                    FailureCase{"sc://[1::2::3]/", error::invalid_ipv6},
                    FailureCase{"https://[::1.2.3]/", error::invalid_ipv6}));

// One input and the parts its record must hold, in serialized form: percent-encoded, lower-cased
// and normalised where the parser does so.
struct RecordCase {
  std::string_view input;
  std::string_view scheme;
  std::string_view username;
  std::string_view password;
  std::optional<HostKind> host_kind;
  std::string_view host;
  // nullopt also stands for a port that was written but equals the scheme's default, as 0443 does
  // for https.
  std::optional<std::uint16_t> port;
  std::string_view pathname;
  // nullopt means no "?" in the input, while "" means a "?" with nothing after it. The row ending
  // in "?#" expects "" for both query and fragment, so the two states must stay apart.
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

class ParseRecord : public testing::TestWithParam<RecordCase> {};

TEST_P(ParseRecord, HasTheExpectedParts) {
  const RecordCase& expected = GetParam();
  const auto url = dervalon::url::parse(expected.input);
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->scheme, expected.scheme);
  EXPECT_EQ(url->username, expected.username);
  EXPECT_EQ(url->password, expected.password);
  // Presence is compared with ASSERT so that the block below can dereference the expected kind:
  // once both sides agree, a host in the record implies a kind in the row.
  ASSERT_EQ(url->host.has_value(), expected.host_kind.has_value());
  if (url->host) {
    EXPECT_EQ(url->host->kind, *expected.host_kind);
    EXPECT_EQ(url->host->serialized, expected.host);
  }
  EXPECT_EQ(url->port, expected.port);
  EXPECT_EQ(url->pathname(), expected.pathname);
  EXPECT_EQ(url->query, expected.query);
  EXPECT_EQ(url->fragment, expected.fragment);
}

// The second row runs most steps at once. Outer white space is trimmed, the last "@" ends the
// credentials so the earlier one becomes %40, 0444 is read as decimal 444 and kept because it is
// not the default 443, and /a/./b/../c shrinks to /a/c. Its literal is split after \xBC because
// the "c" that follows would be read as a further hex digit. In 0x7f.1 the first part is 127 and
// the last part fills the remaining three bytes, giving 127.0.0.1.
INSTANTIATE_TEST_SUITE_P(
    Parts, ParseRecord,
    testing::Values(RecordCase{"https://workspace.kelo.app", "https", "", "", HostKind::domain,
                               "workspace.kelo.app", std::nullopt, "/", std::nullopt, std::nullopt},
                    RecordCase{" HTTPS://U%73er:p@ss@B\xC3\xBC"
                               "cher.DE:0444/a/./b/../c?q=1 2#fr ag\t",
                               "https", "U%73er", "p%40ss", HostKind::domain, "xn--bcher-kva.de",
                               444, "/a/c", "q=1%202", "fr%20ag"},
                    RecordCase{"https://h:0443", "https", "", "", HostKind::domain, "h",
                               std::nullopt, "/", std::nullopt, std::nullopt},
                    RecordCase{"http://0x7f.1:80/", "http", "", "", HostKind::ipv4, "127.0.0.1",
                               std::nullopt, "/", std::nullopt, std::nullopt},
                    RecordCase{"ws://[0:0:0:0:0:ffff:c000:280]:8080", "ws", "", "", HostKind::ipv6,
                               "[::ffff:c000:280]", 8080, "/", std::nullopt, std::nullopt},
                    RecordCase{"sc://%C3%A9t\xC3\xA9/p?#", "sc", "", "", HostKind::opaque,
                               "%C3%A9t%C3%A9", std::nullopt, "/p", "", ""},
                    RecordCase{"file:///C|/x", "file", "", "", HostKind::empty, "", std::nullopt,
                               "/C:/x", std::nullopt, std::nullopt},
                    RecordCase{"mailto:someone@example.com?subject=hi", "mailto", "", "",
                               std::nullopt, "", std::nullopt, "someone@example.com", "subject=hi",
                               std::nullopt}));

struct HostCase {
  std::string_view input;
  std::optional<std::string_view> host;  // nullopt: the URL fails with invalid_idn.
};

// Shares its name with the plain TEST further down, but gtest registers these rows under the
// AceLabels prefix, so the two suites stay apart.
class DomainHost : public testing::TestWithParam<HostCase> {};

// A domain with an "xn--" label goes through UTS #46 in full even when it is all ASCII:
// the label must decode as Punycode to a valid, non-ASCII label that does not itself
// start with "xn--". Without such a label, an ASCII domain is only lower-cased.
TEST_P(DomainHost, IsProcessed) {
  const auto url = dervalon::url::parse(GetParam().input);
  // A row without a host must fail with exactly invalid_idn; a failure for another reason does not
  // count. The return keeps the success checks below from touching a result that holds no value.
  if (!GetParam().host) {
    ASSERT_FALSE(url.has_value()) << "parsed as " << url->href();
    EXPECT_EQ(url.error(), error::invalid_idn);
    return;
  }
  ASSERT_TRUE(url.has_value()) << url.error();
  ASSERT_TRUE(url->host.has_value());
  EXPECT_EQ(url->host->serialized, *GetParam().host);
}

// The prefix is matched in either case and only at the start of a label, so "axn--b" is plain
// ASCII and is just lower-cased. "ab--c" shows that hyphens in the third and fourth place are
// allowed as such. "xn--zca" decodes to U+00DF and must stay that letter rather than turn into
// "ss". In the last row U+2061 and U+2063 vanish, leaving "abc"; its literal is split because "b"
// and "c" are hex digits.
INSTANTIATE_TEST_SUITE_P(
    AceLabels, DomainHost,
    testing::Values(HostCase{"https://xn--/", std::nullopt},
                    HostCase{"file://xn--/p", std::nullopt},
                    HostCase{"http://a.b.c.xn--pokxncvks", std::nullopt},
                    HostCase{"http://a.b.c.XN--pokxncvks", std::nullopt},
                    HostCase{"https://xn--1ug.example/", std::nullopt},  // a lone joiner
                    HostCase{"https://xn--ascii-.example/", std::nullopt},
                    HostCase{"https://xn--xn---epa.example/", std::nullopt},
                    HostCase{"https://xn--zca.example/", "xn--zca.example"},
                    HostCase{"https://XN--ZCA.Example/", "xn--zca.example"},
                    HostCase{"https://ab--c.xn--zca/", "ab--c.xn--zca"},
                    HostCase{"https://axn--b.EXAMPLE/", "axn--b.example"},
                    HostCase{"https://xn-a.example/", "xn-a.example"},
                    // RFC 3492's samples: simplified Chinese and Egyptian Arabic.
                    HostCase{"https://\xE4\xBB\x96\xE4\xBB\xAC\xE4\xB8\xBA\xE4\xBB\x80\xE4\xB9"
                             "\x88\xE4\xB8\x8D\xE8\xAF\xB4\xE4\xB8\xAD\xE6\x96\x87/",
                             "xn--ihqwcrb4cv8a8dqg056pqjye"},
                    HostCase{"https://%D9%84%D9%8A%D9%87%D9%85%D8%A7%D8%A8%D8%AA%D9%83%D9%84%D9%85"
                             "%D9%88%D8%B4%D8%B9%D8%B1%D8%A8%D9%8A%D8%9F/",
                             "xn--egbpdaj6bu4bxfgehfvwxn"},
                    // Invisible operators, ignored by newer mapping tables.
                    HostCase{"https://a\xE2\x81\xA1"
                             "b\xE2\x81\xA3"
                             "c/",
                             "abc"}));

// The standard sets no length limit on labels; ICU's encoder stops at 1,000 code points.
TEST(DomainHost, AcceptsANonAsciiLabelOfAnyLength) {
  std::string label;
  for (int i = 0; i < 1200; ++i) label += "\xC3\xA9";  // U+00E9
  // Worked out by hand from Punycode: the first U+00E9 has the delta 0xE9 - 0x80 = 105, written
  // "9ca". Each of the other 1,199 has delta 0, written "a". That makes "9c" followed by 1,200
  // times "a", with no delimiter since the label has no ASCII characters.
  const std::string encoded = "xn--9c" + std::string(1200, 'a');
  const auto url = dervalon::url::parse("https://" + label + ".example/");
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->host->serialized, encoded + ".example");

  // The encoded form decodes (through ICU) to the same label.
  const auto again = dervalon::url::parse("https://" + encoded + ".example/");
  ASSERT_TRUE(again.has_value()) << again.error();
  // The serialized host must be a fixed point: parsing it once more may not change it.
  EXPECT_EQ(again->host->serialized, encoded + ".example");
}

// The lone 0xFF and the lead byte 0xC3, cut off by the end of the input, each become one U+FFFD,
// percent-encoded as its UTF-8 bytes EF BF BD. The "?" after 0xFF must survive as the query
// delimiter.
TEST(ParseInput, ReadsInvalidUtf8AsReplacementCharacter) {
  const auto url = dervalon::url::parse("https://example.com/\xFF?\xC3");
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->href(), "https://example.com/%EF%BF%BD?%EF%BF%BD");
}

struct OriginCase {
  std::string_view input;
  std::string_view origin;
};

// Each row is parsed first, so a row with an invalid URL fails at the parse and not in origin().
class UrlOrigin : public testing::TestWithParam<OriginCase> {};

TEST_P(UrlOrigin, Serializes) {
  const auto url = dervalon::url::parse(GetParam().input);
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(dervalon::url::origin(*url).serialize(), GetParam().origin);
}

// A default port is left out of an origin, 80 for ws as well as 443 for https, while 8080 stays. A
// blob URL takes the origin of the URL inside it when that is https; with ftp inside it is opaque
// and serializes as "null", as for file and unknown schemes.
INSTANTIATE_TEST_SUITE_P(
    Origins, UrlOrigin,
    testing::Values(OriginCase{"https://workspace.kelo.app/path?q#f", "https://workspace.kelo.app"},
                    OriginCase{"https://api.workspace.kelo.app:443",
                               "https://api.workspace.kelo.app"},
                    OriginCase{"http://127.0.0.1:8080/x", "http://127.0.0.1:8080"},
                    OriginCase{"ws://[::1]:80/", "ws://[::1]"},
                    OriginCase{"blob:https://a.example:81/uuid", "https://a.example:81"},
                    OriginCase{"blob:ftp://a.example/uuid", "null"},
                    OriginCase{"file:///tmp/x", "null"}, OriginCase{"sc://host/", "null"}));

// The built-in workspace address and its origins, as the content policy uses them.
TEST(UrlOrigin, OfTheBuiltInWorkspaceAddress) {
  namespace identity = dervalon::identity;
  const auto workspace = dervalon::url::parse(identity::workspace_url);
  ASSERT_TRUE(workspace.has_value()) << workspace.error();
  EXPECT_EQ(dervalon::url::origin(*workspace).serialize(), identity::workspace_origin);
  // The built-in address must be a bare one: nothing beyond the root path, and neither query nor
  // fragment.
  EXPECT_EQ(workspace->pathname(), "/");
  EXPECT_FALSE(workspace->query.has_value());
  EXPECT_FALSE(workspace->fragment.has_value());

  // Builds the API address from the parsed workspace host, so changing one identity constant
  // without the other fails here. It also fixes the API origin to https on the default port.
  const auto api = dervalon::url::parse("https://api." + std::string(workspace->host->serialized));
  ASSERT_TRUE(api.has_value()) << api.error();
  EXPECT_EQ(dervalon::url::origin(*api).serialize(), identity::workspace_api_origin);
}

}  // namespace

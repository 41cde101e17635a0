// The web-platform-tests URL data in data/: urltestdata.json (every case without a base
// URL), toascii.json and IdnaTestV2.json (domain to ASCII through host parsing).
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace {

namespace fs = std::filesystem;

bool is_surrogate_escape(std::string_view text, std::size_t at, char first, char last) {
  if (text.size() < at + 6 || text[at] != '\\' || text[at + 1] != 'u') return false;
  const char d0 = static_cast<char>(text[at + 2] | 0x20);
  const char d1 = static_cast<char>(text[at + 3] | 0x20);
  return d0 == 'd' && d1 >= first && d1 <= last;
}

// JSON strings may hold lone surrogates ("\ud900"), which a JavaScript string keeps and the
// URL API turns into U+FFFD. RapidJSON refuses them, so they become "\ufffd" first.
std::string replace_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i++]);
      continue;
    }
    if (is_surrogate_escape(text, i, '8', 'b') && is_surrogate_escape(text, i + 6, 'c', 'f')) {
      out.append(text.substr(i, 12));
      i += 12;
    } else if (is_surrogate_escape(text, i, '8', 'f')) {
      out += "\\ufffd";
      i += 6;
    } else {
      out.append(text.substr(i, 2));
      i += 2;
    }
  }
  return out;
}

// Reads and parses one JSON file of the test data folder; nullopt when it cannot be read.
std::optional<rapidjson::Document> load_testdata(const char* name) {
  const fs::path path = fs::path(DERVALON_URL_TESTDATA_DIR) / name;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream read;
  read << file.rdbuf();
  const std::string text = replace_lone_surrogates(read.str());
  rapidjson::Document document;
  document.Parse(text.c_str(), text.size());
  EXPECT_FALSE(document.HasParseError())
      << path << ": JSON error " << document.GetParseError() << " at " << document.GetErrorOffset();
  return document;
}

std::string string_of(const rapidjson::Value& value) {
  return {value.GetString(), value.GetStringLength()};
}

// The data ships with the repository, so a missing file is a failure, never a skip.
// `document` names the variable the macro declares, so it cannot be parenthesized.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define LOAD_OR_FAIL(document, name)                                            \
  auto document = load_testdata(name);                                          \
  ASSERT_TRUE(document.has_value())                                             \
      << "URL test data missing: " << DERVALON_URL_TESTDATA_DIR << "/" << name; \
  ASSERT_TRUE(document->IsArray())
// NOLINTEND(bugprone-macro-parentheses)

// The host of "https://{input}/x" parses to output, or fails when output is null. Used
// by the toascii.json and IdnaTestV2.json cases.
void expect_host(const std::string& input, const rapidjson::Value& output) {
  const auto url = dervalon::url::parse("https://" + input + "/x");
  if (output.IsNull()) {
    EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    return;
  }
  ASSERT_TRUE(url.has_value()) << url.error();
  ASSERT_TRUE(url->host.has_value());
  EXPECT_EQ(url->host->serialized, string_of(output));
  EXPECT_EQ(url->pathname(), "/x");
  EXPECT_EQ(url->href(), "https://" + string_of(output) + "/x");
}

// Every case whose base is null: a success has the same href (and origin, when the case
// names one); a failure fails.
TEST(UrlTestData, CasesWithoutBase) {
  LOAD_OR_FAIL(document, "urltestdata.json");
  int checked = 0;
  int failures_expected = 0;
  for (const auto& test : document->GetArray()) {
    if (!test.IsObject() || !test.HasMember("base") || !test["base"].IsNull()) continue;
    const std::string input = string_of(test["input"]);
    SCOPED_TRACE("input: \"" + input + "\"");
    ++checked;
    const auto url = dervalon::url::parse(input);
    if (test.HasMember("failure") && test["failure"].GetBool()) {
      ++failures_expected;
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
      continue;
    }
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->href(), string_of(test["href"]));
    if (test.HasMember("origin")) {
      EXPECT_EQ(dervalon::url::origin(*url).serialize(), string_of(test["origin"]));
    }
  }
  // Guards against a data file that no longer matches the filter above.
  EXPECT_GT(checked, 0);
  EXPECT_GT(failures_expected, 0);
  std::cout << "[ INFO     ] " << checked << " cases without a base checked, " << failures_expected
            << " of them failures\n";
}

// Each case is the host of "https://{input}/x".
TEST(UrlTestData, DomainToAsciiThroughHostParsing) {
  LOAD_OR_FAIL(document, "toascii.json");
  int checked = 0;
  for (const auto& test : document->GetArray()) {
    if (!test.IsObject()) continue;
    const std::string input = string_of(test["input"]);
    SCOPED_TRACE("input: \"" + input + "\"");
    ++checked;
    expect_host(input, test["output"]);
  }
  EXPECT_GT(checked, 0);
}

// The conformance data follows a newer Unicode version (17) than ICU 72 (Unicode 15).
// The differences that the short remap list in idna.cpp cannot bridge are code points
// unknown to Unicode 15, which ICU disallows while the newer table has them valid: these
// cases hold ideographs of CJK Extension J (U+323B0..U+3347F, Unicode 17), given
// directly or in Punycode. Parsing them fails here; with a newer ICU they would pass.
// (Among code points ICU 72 knows, the only other difference from the Unicode 17 table
// is U+1806, valid there and disallowed in Unicode 15; no case here holds it.)
constexpr std::array<std::string_view, 5> newer_unicode_cases = {
    "\xF0\xB2\xA4\xB1"
    "20.\xE9\x9F\xB3.\xEA\xA1\xA6"
    "1.",
    "xn--20-9802c.xn--0w5a.xn--1-eg4e.",
    "\xF0\xB2\xAE\x9A"
    "9\xEA\x8D\xA9\xE1\x9F\x93.ss",
    "\xF0\xB2\xAE\x9A"
    "9\xEA\x8D\xA9\xE1\x9F\x93.SS",
    "xn--9-i0j5967eg3qz.ss",
};

// The UTS #46 conformance cases, run as the URL Standard runs them: through the host
// parser of "https://{input}/x", with the code points that would end the host (":", "/",
// "?", "#", "\\") percent-encoded so that they reach the host parser. An empty input
// cannot be a host of such a URL and is left out.
TEST(UrlTestData, IdnaConformanceThroughHostParsing) {
  LOAD_OR_FAIL(document, "IdnaTestV2.json");
  int checked = 0;
  int failures_expected = 0;
  int newer_unicode = 0;
  for (const auto& test : document->GetArray()) {
    if (!test.IsObject()) continue;
    const std::string raw = string_of(test["input"]);
    if (raw.empty()) continue;
    std::string input;
    for (const char c : raw) {
      switch (c) {
        case ':':
          input += "%3A";
          break;
        case '/':
          input += "%2F";
          break;
        case '?':
          input += "%3F";
          break;
        case '#':
          input += "%23";
          break;
        case '\\':
          input += "%5C";
          break;
        default:
          input.push_back(c);
      }
    }
    SCOPED_TRACE("input: \"" + raw + "\"");
    ++checked;
    if (std::ranges::find(newer_unicode_cases, raw) != newer_unicode_cases.end()) {
      ++newer_unicode;
      const auto url = dervalon::url::parse("https://" + input + "/x");
      EXPECT_FALSE(url.has_value())
          << "now parsed as " << url->href() << "; remove the case from newer_unicode_cases";
      continue;
    }
    if (test["output"].IsNull()) ++failures_expected;
    expect_host(input, test["output"]);
  }
  EXPECT_GT(checked, 0);
  EXPECT_GT(failures_expected, 0);
  // Every listed case is still in the data.
  EXPECT_EQ(newer_unicode, static_cast<int>(newer_unicode_cases.size()));
  std::cout << "[ INFO     ] " << checked << " UTS #46 cases checked, " << failures_expected
            << " of them failures; " << newer_unicode
            << " left to a newer Unicode version than ICU's\n";
}

}  // namespace

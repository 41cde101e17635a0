// The web-platform-tests URL data: urltestdata.json (every case without a base URL)
// and toascii.json (domain to ASCII through host parsing).
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "dervalon/url/url.hpp"

namespace {

namespace fs = std::filesystem;

// Reads and parses one JSON file of the test data folder; nullopt when the folder is
// missing (the caller skips).
std::optional<rapidjson::Document> load_testdata(const char* name) {
  const fs::path path = fs::path(DERVALON_URL_TESTDATA_DIR) / name;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  rapidjson::Document document;
  document.Parse(text.str().c_str(), text.str().size());
  EXPECT_FALSE(document.HasParseError())
      << path << ": JSON error " << document.GetParseError() << " at " << document.GetErrorOffset();
  EXPECT_TRUE(document.IsArray()) << path;
  return document;
}

std::string string_of(const rapidjson::Value& value) {
  return {value.GetString(), value.GetStringLength()};
}

#define LOAD_OR_SKIP(document, name)                                                        \
  auto document = load_testdata(name);                                                      \
  if (!document) {                                                                          \
    GTEST_SKIP() << "URL test data not found: " << DERVALON_URL_TESTDATA_DIR << "/" << name \
                 << " (set DERVALON_SHARED_TESTDATA)";                                      \
  }                                                                                         \
  ASSERT_TRUE(document->IsArray())

// Every case whose base is null: a success has the same href (and origin, when the case
// names one); a failure fails.
TEST(UrlTestData, CasesWithoutBase) {
  LOAD_OR_SKIP(document, "urltestdata.json");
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

// Each case is the host of "https://{input}/x": the ASCII domain, or a failure when
// output is null.
TEST(UrlTestData, DomainToAsciiThroughHostParsing) {
  LOAD_OR_SKIP(document, "toascii.json");
  int checked = 0;
  for (const auto& test : document->GetArray()) {
    if (!test.IsObject()) continue;
    const std::string input = string_of(test["input"]);
    SCOPED_TRACE("input: \"" + input + "\"");
    ++checked;
    const auto url = dervalon::url::parse("https://" + input + "/x");
    if (test["output"].IsNull()) {
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
      continue;
    }
    ASSERT_TRUE(url.has_value()) << url.error();
    ASSERT_TRUE(url->host.has_value());
    EXPECT_EQ(url->host->serialized, string_of(test["output"]));
    EXPECT_EQ(url->pathname(), "/x");
  }
  EXPECT_GT(checked, 0);
}

}  // namespace

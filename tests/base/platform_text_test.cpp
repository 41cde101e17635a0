// UTF-16 conversion, the environment and system error texts: the parts of base that meet
// the operating system, on POSIX systems and on Windows.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "base/environment.hpp"
#include "base/error_text.hpp"
#include "base/utf16.hpp"
#include "base/utf8.hpp"
#include "support/environment.hpp"

namespace dervalon::base {
namespace {

TEST(Utf16, ConvertsWellFormedTextBothWays) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"vault.json", u"vault.json"},
      {"\xC3\x87"
       "al\xC4\xB1\xC5\x9F"
       "ma",
       u"\u00C7al\u0131\u015Fma"},  // Çalışma
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
      {"\xEF\xBF\xBF", u"\uFFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8) << c.utf8;
  }
}

TEST(Utf16, RefusesTextThatIsNotUtf8) {
  for (const std::string bad : {"\xFF", "ab\xC3", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80"}) {
    EXPECT_EQ(utf8_to_utf16(bad), std::nullopt) << testing::PrintToString(bad);
  }
}

TEST(Utf16, WritesUnpairedSurrogatesAsTextThatIsNotUtf8) {
  const struct {
    std::u16string utf16;
    std::string expected;
  } cases[] = {
      {u"a\xD800", "a\xED\xA0\x80"},
      {u"\xDC00z", "\xED\xB0\x80z"},
      {u"\xDBFF\xDBFF\xDFFF", "\xED\xAF\xBF\xF4\x8F\xBF\xBF"},  // lone high, then a pair
  };
  for (const auto& c : cases) {
    const std::string text = utf16_to_utf8(c.utf16);
    EXPECT_EQ(text, c.expected);
    EXPECT_FALSE(is_valid_utf8(text));
  }
}

TEST(Environment, TellsUnsetFromEmptyAndKeepsTheValueAsItIs) {
  const std::string name = "DERVALON_BASE_TEST_VARIABLE";
  const struct {
    std::optional<std::string> value;  // nullopt: not set
  } cases[] = {
      {std::nullopt},
      {""},
      {"  blanks kept "},
      {"\xC3\x87"
       "al\xC4\xB1\xC5\x9F"
       "ma"},
      {std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.value) {
      ASSERT_TRUE(test::set_environment(name, *c.value));
    } else {
      ASSERT_TRUE(test::unset_environment(name));
    }
    EXPECT_EQ(environment_variable(name.c_str()), c.value);
  }
}

TEST(ErrorText, IsTheSystemsMessageWithTheCode) {
#ifdef _WIN32
  // The wording is the system's (and Wine's differs from Windows'): each code gets its own
  // message on one line, followed by the code.
  const std::string not_found = io_error_text(2);    // ERROR_FILE_NOT_FOUND
  const std::string denied = io_error_text(5);       // ERROR_ACCESS_DENIED
  const std::string unknown = io_error_text(65535);  // no message
  for (const std::string& text : {not_found, denied, unknown}) {
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_TRUE(is_valid_utf8(text)) << text;
  }
  EXPECT_TRUE(not_found.ends_with(" (os error 2)")) << not_found;
  EXPECT_GT(not_found.size(), std::string(" (os error 2)").size());
  EXPECT_TRUE(denied.ends_with(" (os error 5)")) << denied;
  EXPECT_NE(not_found.substr(0, not_found.size() - 2), denied.substr(0, denied.size() - 2));
  EXPECT_TRUE(unknown.ends_with(" (os error 65535)")) << unknown;
#else
  EXPECT_EQ(io_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(io_error_text(EACCES), "Permission denied (os error 13)");
#endif
}

}  // namespace
}  // namespace dervalon::base

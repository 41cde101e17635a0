#include "base/bidi_controls.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dervalon::base {
namespace {

TEST(BidiControls, DropsTheFormattingCharactersAndNothingElse) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"rapor.pdf", "rapor.pdf"},
      {"rapor\u202E"
       "fdp.exe",
       "raporfdp.exe"},
      // Each of the twelve, between letters.
      {"a\u200E"
       "b\u200F"
       "c\u202A"
       "d\u202B"
       "e\u202C"
       "f\u202D"
       "g\u202E"
       "h\u2066"
       "i\u2067"
       "j\u2068"
       "k\u2069"
       "l",
       "abcdefghijkl"},
      {"\u2067\u2069", ""},
      // Their neighbours in the code charts stay: joiners, the paragraph separator, the
      // narrow no-break space, an unassigned code point and the deprecated format signs.
      {"\u200C\u200D\u2010\u2029\u202F\u2065\u206A", "\u200C\u200D\u2010\u2029\u202F\u2065\u206A"},
      {"\u00C7al\u0131\u015Fma \U0001F600", "\u00C7al\u0131\u015Fma \U0001F600"},
      // Ill-formed bytes are repaired, so a broken sequence cannot hide a control.
      {"a\xFF\u202E"
       "b\xE2\x80",
       "a\uFFFD"
       "b\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(without_bidi_controls(c.text), c.expected) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace dervalon::base

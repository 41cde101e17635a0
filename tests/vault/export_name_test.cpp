/*
 * Checks the names export_file_name makes from stored names, under the posix and the windows
 * rules. A table gives exact results for chosen names, and a sweep over name lengths works out the
 * expected cut by arithmetic. Both pass their results to expect_fit_for, which states the rules
 * again without looking at how a name was made, so a wrong expected value in the table can show up
 * too. The rules are an argument, so both sets run on every system; just the last test depends on
 * the platform.
 */
#include "vault/export_name.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/ascii.hpp"
#include "base/bidi_controls.hpp"
#include "base/paths.hpp"
#include "base/utf16.hpp"
#include "base/utf8.hpp"

namespace dervalon::vault {
namespace {

std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// What each rule must hold of any result, checked apart from how the names are made.
void expect_fit_for(const std::string& name, NameRules rules, const std::string& context) {
  // The helper's own lines are the same for every case, so the context is what tells a failure's
  // case.
  SCOPED_TRACE(context);
  EXPECT_FALSE(name.empty());
  EXPECT_NE(name, ".");
  EXPECT_NE(name, "..");
  EXPECT_LE(name.size(), 255U);
  // Leaves the helper when the name is not UTF-8, since the UTF-16 conversion below is
  // dereferenced without a check. The caller still goes on to its next case.
  ASSERT_TRUE(base::is_valid_utf8(name));
  EXPECT_EQ(base::without_bidi_controls(name), name) << "a bidirectional control is left";
  // The explicit length 2 keeps the NUL in the searched set; built from the bare literal, the view
  // would end before it and hold "/" alone.
  EXPECT_EQ(name.find_first_of(std::string_view("/\0", 2)), std::string::npos);
  // A result needs no further change.
  EXPECT_EQ(export_file_name(name, rules), name);
  if (rules != NameRules::windows) return;
  // UTF-16 never needs more units than UTF-8 needs bytes (a four-byte character takes two units),
  // so a name within 255 bytes meets this limit as well.
  EXPECT_LE(base::utf8_to_utf16(name)->size(), 255U);
  for (const char c : name) {
    EXPECT_GE(static_cast<unsigned char>(c), 0x20U) << "a control character is left";
    EXPECT_EQ(std::string_view(R"(<>:"\|?*)").find(c), std::string_view::npos)
        << "'" << c << "' is left";
  }
  EXPECT_NE(name.back(), '.');
  EXPECT_NE(name.back(), ' ');
  // A device name counts up to the first dot, not the last: "lpt9_.tar.gz" gives "lpt9_". Without
  // a dot the whole name is the stem. Blanks at its end are dropped next, so "con .txt" would
  // still be caught as "con".
  std::string stem = name.substr(0, name.find('.'));
  stem.erase(stem.find_last_not_of(' ') + 1);
  for (char& c : stem) c = base::ascii_lower(c);
  std::set<std::string> devices = {"con", "prn", "aux", "nul"};
  // Two ports with twelve numbers each: 1 to 9 and the superscripts one to three. Zero, ten and
  // superscript four are left out, and the table expects those names unchanged.
  for (const std::string port : {"com", "lpt"}) {
    for (const std::string number :
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "\u00B9", "\u00B2", "\u00B3"}) {
      devices.insert(port + number);
    }
  }
  EXPECT_FALSE(devices.contains(stem)) << "the device name " << stem << " is left";
}

TEST(ExportFileName, FollowsTheRulesOfEachSystem) {
  const std::string e_acute = "\u00E9";
  // Three bytes that must stay together. With ".txt", 251 bytes remain for the stem: 83 pairs take
  // 249, and the 2 bytes left could hold a bare "e" but must not, as it would lose its accent.
  const std::string e_combined = "e\u0301";  // e and a combining acute accent
  // Four bytes each, so 63 fill 252 bytes and a 64th would need 256; the last 3 bytes stay unused.
  const std::string emoji = "\U0001F600";
  const struct {
    std::string name;
    std::string stored;
    // An extension survives the cut up to 15 characters after the dot: 239 letters and 16 bytes
    // make 255. With 20 characters it is cut like any other text, so 250 letters, the dot and 4
    // more remain.
    std::string posix;
    // The underscore that defuses a device name counts towards the limit: "NUL." with 251 letters
    // is 255 bytes, so "NUL_." keeps just 250. A blank right after the device name gives its place
    // to the underscore, so "PRN" with two blanks keeps one.
    std::string windows;
  } cases[] = {
      {"plain", "rapor.pdf", "rapor.pdf", "rapor.pdf"},
      {"Turkish", "\u00C7al\u0131\u015Fma notlar\u0131.odt",
       "\u00C7al\u0131\u015Fma notlar\u0131.odt", "\u00C7al\u0131\u015Fma notlar\u0131.odt"},
      {"dot file", ".bashrc", ".bashrc", ".bashrc"},
      {"blanks inside", " a  b .txt", " a  b .txt", " a  b .txt"},
      // Bidirectional controls.
      {"override hides the extension",
       "rapor\u202E"
       "fdp.exe",
       "raporfdp.exe", "raporfdp.exe"},
      {"isolates and marks", "\u2066a\u2069\u200E.txt\u200F", "a.txt", "a.txt"},
      {"only controls", "\u202E\u202C", "Belge", "Belge"},
      {"a dot left", "\u202E.", "Belge", "Belge"},
      {"two dots left", ".\u200F.", "Belge", "Belge"},
      // Characters no stored name holds.
      {"slash and NUL", std::string("a/b\0c", 5), "a_b_c", "a_b_c"},
      // Long names.
      {"255 bytes", repeat("a", 251) + ".txt", repeat("a", 251) + ".txt",
       repeat("a", 251) + ".txt"},
      {"two-byte letters", repeat(e_acute, 251) + ".txt", repeat(e_acute, 125) + ".txt",
       repeat(e_acute, 125) + ".txt"},
      {"no extension", repeat("a", 300), repeat("a", 255), repeat("a", 255)},
      {"extension too long to keep", repeat("a", 250) + "." + repeat("b", 20),
       repeat("a", 250) + ".bbbb", repeat("a", 250) + ".bbbb"},
      {"longest extension kept", repeat("a", 300) + "." + repeat("b", 15),
       repeat("a", 239) + "." + repeat("b", 15), repeat("a", 239) + "." + repeat("b", 15)},
      {"four-byte characters", repeat(emoji, 70), repeat(emoji, 63), repeat(emoji, 63)},
      {"combining marks stay with their letter", repeat(e_combined, 100) + ".txt",
       repeat(e_combined, 83) + ".txt", repeat(e_combined, 83) + ".txt"},
      {"bidi control and long name", "\u202E" + repeat(e_acute, 251) + ".txt",
       repeat(e_acute, 125) + ".txt", repeat(e_acute, 125) + ".txt"},
      {"short once the controls are gone", repeat("\u202E", 90) + "x.txt", "x.txt", "x.txt"},
      // Device names.
      {"CON", "CON", "CON", "CON_"},
      {"NUL with extension", "NUL.txt", "NUL.txt", "NUL_.txt"},
      {"lower case", "aux.pdf", "aux.pdf", "aux_.pdf"},
      {"two extensions", "lpt9.tar.gz", "lpt9.tar.gz", "lpt9_.tar.gz"},
      {"mixed case port", "Com1", "Com1", "Com1_"},
      {"space before the dot", "con .txt", "con .txt", "con_.txt"},
      {"spaces before the dot", "PRN  .txt", "PRN  .txt", "PRN_ .txt"},
      {"superscript one", "COM\u00B9.txt", "COM\u00B9.txt", "COM\u00B9_.txt"},
      {"superscript three", "lpt\u00B3", "lpt\u00B3", "lpt\u00B3_"},
      {"device and trailing dot", "CON.", "CON.", "CON_"},
      {"device, extension and trailing dot", "nul.txt.", "nul.txt.", "nul_.txt"},
      {"device and trailing blanks", "aux . ", "aux . ", "aux_"},
      {"device behind a bidi control",
       "\u202E"
       "CON.txt",
       "CON.txt", "CON_.txt"},
      {"no port zero", "COM0", "COM0", "COM0"},
      {"no port ten", "COM10.txt", "COM10.txt", "COM10.txt"},
      {"no superscript four", "COM\u2074", "COM\u2074", "COM\u2074"},
      {"longer word", "CONSOLE.txt", "CONSOLE.txt", "CONSOLE.txt"},
      {"device inside", "xNUL.txt", "xNUL.txt", "xNUL.txt"},
      {"long device name", "NUL." + repeat("x", 251), "NUL." + repeat("x", 251),
       "NUL_." + repeat("x", 250)},
      {"device left by the cut", "CON" + repeat(" ", 300) + "x.txt",
       "CON" + repeat(" ", 248) + ".txt", "CON_" + repeat(" ", 247) + ".txt"},
      // Trailing dots and spaces.
      {"trailing dot", "rapor.pdf.", "rapor.pdf.", "rapor.pdf"},
      {"trailing space", "name ", "name ", "name"},
      {"trailing dots and spaces", "a. . .", "a. . .", "a"},
      {"only dots", "...", "...", "Belge"},
      {"only spaces", "  ", "  ", "Belge"},
      {"blank left by the cut", repeat("a", 254) + " " + repeat("b", 10), repeat("a", 254) + " ",
       repeat("a", 254)},
      // Reserved and control characters.
      {"stream name", "a:b", "a:b", "a_b"},
      {"each reserved character", "a<b>c:d\"e\\f|g?h*i", "a<b>c:d\"e\\f|g?h*i",
       "a_b_c_d_e_f_g_h_i"},
      {"control characters", "tab\there\x01\x1F", "tab\there\x01\x1F", "tab_here__"},
      {"delete is allowed", "a\x7F", "a\x7F", "a\x7F"},
      {"device with a stream", "CON:x", "CON:x", "CON_x"},
      {"empty", "", "Belge", "Belge"},
  };
  for (const auto& c : cases) {
    const std::string posix = export_file_name(c.stored, NameRules::posix);
    const std::string windows = export_file_name(c.stored, NameRules::windows);
    EXPECT_EQ(posix, c.posix) << c.name;
    EXPECT_EQ(windows, c.windows) << c.name;
    expect_fit_for(posix, NameRules::posix, c.name + " (posix)");
    expect_fit_for(windows, NameRules::windows, c.name + " (windows)");
  }
}

// Around the limit, a long name keeps as many whole characters as fit, and its extension.
TEST(ExportFileName, CutsToTheLongestPrefixThatFits) {
  // Characters of one, two, three and four bytes, so the limit falls at different places inside a
  // character.
  for (const std::string unit : {"a", "\u00E9", "\u20AC", "\U0001F600"}) {
    for (const std::string extension : {"", ".pdf", ".abcdefghijklmno"}) {
      // With "a" the range crosses the limit for each extension: at 255, 251 and 239 letters. The
      // longer units are over it from the first count on.
      for (std::size_t count = 230; count < 270; ++count) {
        const std::string stem = repeat(unit, count);
        const std::string stored = stem + extension;
        for (const NameRules rules : {NameRules::posix, NameRules::windows}) {
          const std::string name = export_file_name(stored, rules);
          const std::string context = unit + " x " + std::to_string(count) + extension;
          expect_fit_for(name, rules, context);
          if (stored.size() <= 255) {
            EXPECT_EQ(name, stored) << context;
            continue;
          }
          // Integer division drops the character that would not fit whole. For the three-byte unit
          // with ".pdf", 251 / 3 gives 83, and the name ends up 253 bytes long.
          const std::size_t kept = (255 - extension.size()) / unit.size();
          EXPECT_EQ(name, repeat(unit, kept) + extension) << context;
        }
      }
    }
  }
}

// The vault's choice of rules and base's bare-name check follow the same system: only
// Windows refuses ":" in a name.
TEST(ExportFileName, UsesTheRulesOfThisSystem) {
  // Compares two booleans, so it fails when one side takes the system for Windows and the other
  // does not.
  EXPECT_EQ(platform_name_rules() == NameRules::windows, !base::is_bare_file_name("a:b"));
}

}  // namespace
}  // namespace dervalon::vault

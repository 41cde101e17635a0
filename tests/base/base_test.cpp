// The base helpers: UTF-8 checks and repair, hex, percent-decoding, ASCII case, the
// file lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.hpp"
#include "base/file_descriptor.hpp"
#include "base/file_lock.hpp"
#include "base/hex.hpp"
#include "base/json_string.hpp"
#include "base/percent.hpp"
#include "base/utf8.hpp"

namespace dervalon::base {
namespace {

using namespace std::string_view_literals;

TEST(Utf8, ValidityFollowsTheUnicodeRules) {
  const struct {
    std::string_view name;
    std::string_view text;
    bool valid;
  } cases[] = {
      {"empty", ""sv, true},
      {"ascii with blanks", " llama3:8b "sv, true},
      {"two-byte", "mod\xC3\xA8l"sv, true},
      {"Turkish",
       "\xC3\x87"
       "al\xC4\xB1\xC5\x9F"
       "ma"sv,
       true},
      {"three-byte", "\xE2\x82\xAC"sv, true},
      {"four-byte", "\xF0\x9F\x98\x80"sv, true},
      {"highest code point", "\xF4\x8F\xBF\xBF"sv, true},
      {"NUL", "a\0b"sv, true},
      {"lone continuation byte", "a\x80"sv, false},
      {"invalid byte FF", "a\xFF"sv, false},
      {"lone lead byte", "\xC3"sv, false},
      {"overlong two-byte", "\xC0\x80"sv, false},
      {"overlong three-byte", "\xE0\x80\xAF"sv, false},
      {"overlong four-byte", "\xF0\x80\x80\xAF"sv, false},
      {"surrogate", "\xED\xA0\x80"sv, false},
      {"above U+10FFFF", "\xF4\x90\x80\x80"sv, false},
      {"truncated at end", "ok\xE2\x82"sv, false},
      {"lead followed by ascii", "\xC3("sv, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.name;
    // Repair leaves valid text alone and makes any other text valid.
    const std::string repaired = to_valid_utf8(c.text);
    EXPECT_TRUE(is_valid_utf8(repaired)) << c.name;
    if (c.valid) {
      EXPECT_EQ(repaired, c.text) << c.name;
    }
    // The check passes ASCII a word at a time: the verdict must not depend on
    // where the text falls against those words, nor on what ASCII surrounds it.
    for (std::size_t before = 0; before < 17; ++before) {
      const std::string padded = std::string(before, 'x') + std::string(c.text) + "0123456789";
      EXPECT_EQ(is_valid_utf8(padded), c.valid) << c.name << " after " << before;
      EXPECT_EQ(is_valid_utf8(std::string(before, 'x') + std::string(c.text)), c.valid)
          << c.name << " at the end after " << before;
    }
  }
}

TEST(Utf8, RepairReplacesEachMaximalIllFormedSubpartOnce) {
  // Unicode's example from table 3-8: each of these becomes its own U+FFFD.
  EXPECT_EQ(to_valid_utf8("a\xF1\x80\x80\xE1\x80\xC2"
                          "b"),
            "a\uFFFD\uFFFD\uFFFD"
            "b");
  EXPECT_EQ(to_valid_utf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(count_scalar_values("a\xC3\xA8\xF0\x9F\x98\x80"), 3U);
}

TEST(Hex, WritesTwoLowerCaseDigitsPerByte) {
  const std::array<std::uint8_t, 4> bytes{0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(to_hex(bytes), "000fa0ff");
  EXPECT_EQ(to_hex({}), "");
}

TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"a%20b", "a b"},   {"%41%4a%4A", "AJJ"}, {"100%", "100%"}, {"%4", "%4"},
      {"%zz%41", "%zzA"}, {"%%41", "%A"},       {"%00", "\0"sv},  {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(Ascii, ComparesIgnoringOnlyAsciiCase) {
  EXPECT_TRUE(equals_ignoring_ascii_case("Dervalon", "dERVALON"));
  EXPECT_FALSE(equals_ignoring_ascii_case("a", "ab"));
  EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x87", "\xC3\xA7"));  // Ç and ç differ
  EXPECT_FALSE(equals_ignoring_ascii_case("[", "{"));
}

TEST(JsonString, QuotesAndEscapes) {
  EXPECT_EQ(json_string("a\"b\\c\n\x01"), R"("a\"b\\c\n\u0001")");
  EXPECT_EQ(json_string("ş"), "\"ş\"");
}

// The vault's replies and index were written by RapidJSON's writer before, and
// must stay byte for byte the same: every byte value, alone and at each place
// in and around the blocks of sixteen and eight bytes the quoting scans at a time.
TEST(JsonString, WritesWhatTheRapidJsonWriterWrites) {
  const auto rapidjson_string = [](std::string_view text) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    return std::string(buffer.GetString(), buffer.GetSize());
  };
  std::vector<std::string> texts = {"", "plain ascii text", "şöyle \"adlı\" \\ dosya/\t.txt"};
  for (int byte = 0; byte < 256; ++byte) {
    for (std::size_t before = 0; before < 34; ++before) {
      texts.push_back(std::string(before, 'a') + static_cast<char>(byte) + "bcdefghij");
    }
  }
  for (const std::string& text : texts) {
    const std::string expected = rapidjson_string(text);
    EXPECT_EQ(json_string(text), expected);
    EXPECT_EQ(json_string_length(text), expected.size());
    std::string appended = "x";
    append_json_string(appended, text);
    EXPECT_EQ(appended, "x" + expected);
  }
}

TEST(FileLock, ASecondOpenFileWaitsThenReportsTheLockHeld) {
  std::string path = "/tmp/dervalon-lock-test-XXXXXX";
  const FileDescriptor first(::mkstemp(path.data()));
  const FileDescriptor second(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  ::unlink(path.c_str());
  ASSERT_GE(first.get(), 0);
  ASSERT_GE(second.get(), 0);
  EXPECT_EQ(try_lock_exclusive(first.get()), LockResult::locked);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(lock_exclusive_within(second.get(), std::chrono::milliseconds(100),
                                  std::chrono::milliseconds(10)),
            LockResult::held);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(try_lock_exclusive(-1), LockResult::failed);
}

}  // namespace
}  // namespace dervalon::base

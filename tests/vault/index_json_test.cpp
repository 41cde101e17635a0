/*
 * Holds the index's JSON text to exact bytes and its two readers to the same records and failure
 * texts. Records from sample go through the writers and are compared with literal text or with
 * RapidJSON's own output. Text goes the other way through parse_index and through
 * parse_index_buffer, which works in the caller's string and has to leave it unchanged. The two
 * readers must agree on a fault's wording and position, apart from bytes that are not UTF-8.
 */
#include "vault/index_json.hpp"

#include <gtest/gtest.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <limits>
#include <regex>
#include <span>

namespace dervalon::vault {
namespace {

// The braces fill VaultMeta by position, and its members other than size are strings, so swapping
// two of them in the struct would still compile and put values under the wrong keys.
VaultMeta sample(std::string name = "rapor.pdf") {
  return VaultMeta{"0f8fad5b-d9cb-469f-a165-70867728950e",
                   std::move(name),
                   1234,
                   "unix:1700000000",
                   "AAECAwQFBgcICQoLDA0ODw==",
                   "AAECAwQFBgcICQoL",
                   std::string(64, 'a'),
                   "0f8fad5b-d9cb-469f-a165-70867728950e.vault"};
}

TEST(IndexFormat, WritesTheFileLayoutByteForByte) {
  EXPECT_EQ(format_index({}), "[]");
  const VaultMeta one[] = {sample()};
  EXPECT_EQ(format_index(one),
            "[\n"
            "  {\n"
            "    \"id\": \"0f8fad5b-d9cb-469f-a165-70867728950e\",\n"
            "    \"name\": \"rapor.pdf\",\n"
            "    \"size\": 1234,\n"
            "    \"created_at\": \"unix:1700000000\",\n"
            "    \"salt\": \"AAECAwQFBgcICQoLDA0ODw==\",\n"
            "    \"iv\": \"AAECAwQFBgcICQoL\",\n"
            "    \"sha256\": \"" +
                std::string(64, 'a') +
                "\",\n"
                "    \"cipher_file\": \"0f8fad5b-d9cb-469f-a165-70867728950e.vault\"\n"
                "  }\n"
                "]");
  const VaultMeta two[] = {sample("a"), sample("b")};
  const std::string text = format_index(two);
  EXPECT_NE(text.find("  },\n  {\n"), std::string::npos);
  // One line break follows the opening bracket and ten come from each record (its opening brace,
  // eight members and closing brace), so two records give 1 + 2 * 10 = 21.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21);
}

TEST(IndexFormat, EscapesOnlyWhatJsonRequires) {
  // The slash and the Turkish letters must stay as they are, while the quotes, the backslash, the
  // tab and byte 0x01 must be escaped. The tab has a short form; 0x01 has only the four-digit hex
  // form.
  const VaultMeta record[] = {sample("şöyle \"adlı\" \\ dosya/\t\x01.txt")};
  const std::string text = format_index(record);
  EXPECT_NE(text.find(R"("name": "şöyle \"adlı\" \\ dosya/\t\u0001.txt")"), std::string::npos)
      << text;
  const auto back = parse_index(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->at(0), record[0]);
}

// What RapidJSON's writers make of the records, in the members' fixed order:
// the index and the replies were written so before, and must not change.
template <typename Writer>
std::string rapidjson_text(std::span<const VaultMeta> records, bool array) {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  // PrettyWriter indents by four spaces unless told otherwise. The compact Writer has no
  // SetIndent, so the call has to be discarded at compile time.
  if constexpr (std::is_same_v<Writer, rapidjson::PrettyWriter<rapidjson::StringBuffer>>) {
    writer.SetIndent(' ', 2);
  }
  // The length goes along because a name may hold a zero byte, at which a C string would end.
  const auto string = [&](const std::string& text) {
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  };
  // Without the array the loop writes bare objects, and RapidJSON expects one root value per
  // writer, so such a call must pass exactly one record.
  if (array) writer.StartArray();
  for (const VaultMeta& meta : records) {
    writer.StartObject();
    writer.Key("id");
    string(meta.id);
    writer.Key("name");
    string(meta.name);
    writer.Key("size");
    writer.Uint64(meta.size);
    writer.Key("created_at");
    string(meta.created_at);
    writer.Key("salt");
    string(meta.salt);
    writer.Key("iv");
    string(meta.iv);
    writer.Key("sha256");
    string(meta.sha256);
    writer.Key("cipher_file");
    string(meta.cipher_file);
    writer.EndObject();
  }
  if (array) writer.EndArray();
  return std::string(buffer.GetString(), buffer.GetSize());
}

TEST(IndexFormat, WritesWhatRapidJsonsWritersWrite) {
  using Compact = rapidjson::Writer<rapidjson::StringBuffer>;
  using Pretty = rapidjson::PrettyWriter<rapidjson::StringBuffer>;
  // The explicit 35 is that name's byte length, counting ı as two; without it the string would end
  // at the zero byte, its 31st. The bytes 0xFF 0xC3 are not UTF-8, and both writers must pass them
  // through alike.
  std::vector<VaultMeta> records = {
      sample(),
      sample(std::string("kontrol \b\f\n\r\t\x01\x1F \x7F \"tırnak\" \\ \0 son", 35)),
      sample("\xFF\xC3 bozuk bayt"),
      VaultMeta{},
  };
  records[1].size = 0;
  records[2].size = std::numeric_limits<std::uint64_t>::max();
  // Growing prefixes of 0 to 4 records cover the empty array, the lone record and the commas
  // between records.
  for (std::size_t count = 0; count <= records.size(); ++count) {
    const std::span<const VaultMeta> some(records.data(), count);
    EXPECT_EQ(format_index(some), rapidjson_text<Pretty>(some, true)) << count;
    EXPECT_EQ(records_json(some), rapidjson_text<Compact>(some, true)) << count;
  }
  for (const VaultMeta& record : records) {
    EXPECT_EQ(record_json(record), rapidjson_text<Compact>({&record, 1}, false));
  }
}

TEST(IndexParse, ReadsAnyLayoutAndIgnoresUnknownMembers) {
  // The known members come in the reverse of the written order, with an unknown object and an
  // unknown null among them. The size is 2^64 - 1, the largest value the field holds.
  const std::string text =
      " [ "
      "{\"cipher_file\":\"c\",\"sha256\":\"h\",\"iv\":\"i\",\"salt\":\"s\",\"extra\":{\"a\":[1,{}]}"
      ","
      "\"created_at\":\"unix:5\",\"size\":18446744073709551615,\"name\":\"n\",\"id\":\"x\",\"z\":"
      "null} ]\n";
  const auto records = parse_index(text);
  ASSERT_TRUE(records) << records.error();
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ(records->at(0),
            (VaultMeta{"x", "n", 18446744073709551615u, "unix:5", "s", "i", "h", "c"}));
  std::string buffer = text;
  EXPECT_EQ(parse_index_buffer(buffer).value(), records.value());
  const VaultMeta two[] = {sample("a"), sample("ğ\"\\\n")};
  buffer = format_index(two);
  EXPECT_EQ(parse_index(buffer).value(), std::vector<VaultMeta>(two, two + 2));
  EXPECT_EQ(parse_index_buffer(buffer).value(), std::vector<VaultMeta>(two, two + 2));
}

TEST(IndexParse, DescribesEachFaultWithItsPosition) {
  const std::string good = format_index(std::vector<VaultMeta>{sample()});
  // Changes the first match in a fresh copy of the good text. The searched text must occur: find
  // would otherwise give npos, and std::string::replace throws for that position.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // A value of 50 MB, as large as meant.
  const std::string huge(50'000'000, 'x');  // NOLINT(bugprone-string-constructor)
  struct Case {
    std::string text;
    std::string description;  // what the failure text must start with
    // An empty position accepts any place, but the regex below still demands that one is given.
    std::string position;     // how it must end
  };
  const Case cases[] = {
      {"", "EOF while parsing a value", "line 1 column 0"},
      {"\xEF\xBB\xBF[]", "expected value", "line 1 column 1"},
      {"[] x", "trailing characters", "line 1 column 4"},
      {std::string("[]\0x", 4), "trailing characters", "line 1 column 3"},
      {"[", "EOF while parsing a value", "line 1 column 1"},
      {"{}", "invalid type: map, expected a sequence", "line 1 column 1"},
      {"[1]", "invalid type: integer `1`, expected struct VaultMeta", "line 1 column 2"},
      {replace("    \"sha256\": \"" + std::string(64, 'a') + "\",\n", ""), "missing field `sha256`",
       "line 10 column 3"},
      {replace("\"iv\"", "\"id\""), "duplicate field `id`", "line 8 column 8"},
      {replace("1234", "1.0"), "invalid type: floating point `1.0`, expected u64", ""},
      {replace("1234", "-1"), "invalid value: integer `-1`, expected u64", ""},
      {replace("1234", "1e3"), "invalid type: floating point `1e3`, expected u64", ""},
      {replace("1234", "18446744073709551616"), "invalid value: integer `18446744073709551616`",
       ""},
      {replace("1234", "\"1234\""), "invalid type: string \"1234\", expected u64", ""},
      {replace("\"rapor.pdf\"", "null"), "invalid type: null, expected a string",
       "line 4 column 16"},
      {replace("\"rapor.pdf\"", "[\"a\"]"), "invalid type: sequence, expected a string", ""},
      // A lone surrogate escape would read to text that cannot be written back.
      {replace("\"rapor.pdf\"", "\"a\\udddd.pdf\""), "lone leading surrogate in hex escape",
       "line 4 column 25"},
      {replace("\"iv\"", "\"\\udc00\""), "lone leading surrogate in hex escape", ""},
      // A raw control character in a long string, where the padded reader's
      // 16-byte scan would let 0x1A to 0x1F through.
      {replace("rapor.pdf", std::string(40, 'r') + "\x1B.pdf"), "invalid escape",
       "line 4 column 54"},
      {replace("rapor.pdf", std::string(40, 'r') + "\x1F"), "invalid escape", ""},
      // Bytes that are not UTF-8 are found by the reader's own, slower check.
      {replace("rapor.pdf", "rapor\xFF.pdf"), "invalid unicode code point", ""},
      // A huge value is quoted by its start alone.
      {replace("1234", "\"" + huge + "\""),
       "invalid type: string \"" + std::string(64, 'x') + "…\", expected u64", ""},
  };
  const std::regex ends_with_position(R"(.* at line \d+ column \d+$)");
  for (const Case& c : cases) {
    const auto records = parse_index(c.text);
    ASSERT_FALSE(records) << c.text;
    EXPECT_TRUE(records.error().starts_with(c.description)) << records.error().substr(0, 200);
    EXPECT_LT(records.error().size(), 200u);
    EXPECT_TRUE(std::regex_match(records.error(), ends_with_position)) << records.error();
    EXPECT_TRUE(records.error().ends_with(c.position)) << records.error();
    // The reader of a padded buffer, which scans many bytes at a time, finds
    // the same fault at the same place and gives the buffer back as it was.
    std::string buffer = c.text;
    const auto from_buffer = parse_index_buffer(buffer);
    EXPECT_EQ(buffer, c.text);
    ASSERT_FALSE(from_buffer);
    // Only here do the readers differ: the buffer's reader refuses such bytes with one text that
    // names no position.
    if (c.description == "invalid unicode code point") {
      EXPECT_EQ(from_buffer.error(), "stream did not contain valid UTF-8");
    } else {
      EXPECT_EQ(from_buffer.error(), records.error());
    }
  }
}

TEST(IndexParse, SurvivesDeepNestingInUnknownMembers) {
  // A reader that called itself for each of the 100,000 levels could run out of stack. This one
  // must skip the value whole and then fail merely because the object has no id.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const std::string text = "[{\"deep\":" + deep + "}]";
  const auto records = parse_index(text);
  ASSERT_FALSE(records);
  EXPECT_TRUE(records.error().starts_with("missing field `id`")) << records.error();
}

}  // namespace
}  // namespace dervalon::vault

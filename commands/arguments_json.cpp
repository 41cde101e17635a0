#include "commands/arguments_json.hpp"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cstdint>
#include <set>
#include <system_error>
#include <vector>

#include "base/utf8.hpp"

namespace dervalon::commands {
namespace {

// Hands the reader's events to the document that is being built, stopping at
// nesting past the limit and at a key that appears twice in one object (which
// would leave it open which of the two values counts).
class Limits {
 public:
  explicit Limits(rapidjson::Document& document) : m_document(document) {}

  bool too_deep = false;
  bool duplicate_key = false;
  bool lone_surrogate = false;
  bool number_too_big = false;

  bool Null() { return m_document.Null(); }
  bool Bool(bool b) { return m_document.Bool(b); }
  bool Int(int i) { return m_document.Int(i); }
  bool Uint(unsigned i) { return m_document.Uint(i); }
  bool Int64(std::int64_t i) { return m_document.Int64(i); }
  bool Uint64(std::uint64_t i) { return m_document.Uint64(i); }
  bool Double(double d) { return m_document.Double(d); }
  // Numbers arrive as text and are converted here, with the standard library's
  // correctly rounded, locale-independent conversion: the reader's own
  // full-precision conversion reads out of bounds on some long numbers.
  bool RawNumber(const char* s, rapidjson::SizeType n, bool /*copy*/) {
    const char* end = s + n;
    if (std::string_view(s, n).find_first_of(".eE") == std::string_view::npos) {
      if (*s == '-') {
        std::int64_t value = 0;
        if (const auto read = std::from_chars(s, end, value);
            read.ec == std::errc() && read.ptr == end) {
          return m_document.Int64(value);
        }
      } else {
        std::uint64_t value = 0;
        if (const auto read = std::from_chars(s, end, value);
            read.ec == std::errc() && read.ptr == end) {
          return m_document.Uint64(value);
        }
      }
    }
    double value = 0;
    const auto read = std::from_chars(s, end, value);
    if (read.ec != std::errc() || read.ptr != end) {
      number_too_big = true;
      return false;
    }
    return m_document.Double(value);
  }
  bool String(const char* s, rapidjson::SizeType n, bool copy) {
    if (!well_formed(s, n)) return false;
    return m_document.String(s, n, copy);
  }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) {
    if (!well_formed(s, n)) return false;
    if (!m_keys.back().emplace(s, n).second) {
      duplicate_key = true;
      return false;
    }
    return m_document.Key(s, n, copy);
  }
  bool StartObject() {
    if (!enter()) return false;
    m_keys.emplace_back();
    return m_document.StartObject();
  }
  bool EndObject(rapidjson::SizeType n) {
    --m_depth;
    m_keys.pop_back();
    return m_document.EndObject(n);
  }
  bool StartArray() {
    if (!enter()) return false;
    m_keys.emplace_back();  // arrays have no keys; keeps the levels aligned
    return m_document.StartArray();
  }
  bool EndArray(rapidjson::SizeType n) {
    --m_depth;
    m_keys.pop_back();
    return m_document.EndArray(n);
  }

 private:
  // The reader has checked the raw bytes; an escaped lone UTF-16 surrogate
  // ("\udc00") is what can still give text that is not UTF-8, which could not be
  // written out and read again.
  bool well_formed(const char* s, rapidjson::SizeType n) {
    if (base::is_valid_utf8(std::string_view(s, n))) return true;
    lone_surrogate = true;
    return false;
  }

  bool enter() {
    if (++m_depth > max_json_depth) too_deep = true;
    return !too_deep;
  }

  rapidjson::Document& m_document;
  unsigned m_depth = 0;
  std::vector<std::set<std::string, std::less<>>> m_keys;  // per open array or object
};

}  // namespace

std::optional<std::string> parse_json_text(std::string_view text, rapidjson::Document& out) {
  if (text.size() > max_json_text_bytes) {
    return "the text is longer than " + std::to_string(max_json_text_bytes) + " bytes";
  }
  // The reader takes a NUL byte for the end of the text; JSON has none outside
  // escapes, so one is refused rather than cutting the text short there.
  if (text.find('\0') != std::string_view::npos) return "the text holds a NUL byte";
  constexpr unsigned flags = rapidjson::kParseIterativeFlag |
                             rapidjson::kParseValidateEncodingFlag |
                             rapidjson::kParseNumbersAsStringsFlag;
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::Reader reader;
  Limits limit(out);
  rapidjson::ParseResult result;
  // Populate() runs the reader with the document's own handler behind the limit
  // and makes the single value it built the document's value.
  auto generate = [&](rapidjson::Document& /*document*/) {
    result = reader.Parse<flags>(stream, limit);
    return !result.IsError();
  };
  out.Populate(generate);
  if (limit.too_deep) {
    out.SetNull();
    return "arrays and objects are nested deeper than " + std::to_string(max_json_depth) +
           " levels";
  }
  if (limit.duplicate_key) {
    out.SetNull();
    return "a key appears twice in one object";
  }
  if (limit.number_too_big) {
    out.SetNull();
    return "a number is too large or too small to be stored";
  }
  if (limit.lone_surrogate) {
    out.SetNull();
    return "a \\u escape names a lone surrogate";
  }
  if (result.IsError()) {
    out.SetNull();
    return rapidjson::GetParseError_En(result.Code());
  }
  return std::nullopt;
}

}  // namespace dervalon::commands

#include "commands/arguments_json.hpp"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace dervalon::commands {
namespace {

// Hands the reader's events to the document that is being built, counting how
// deep arrays and objects are nested and stopping past the limit.
class DepthLimit {
 public:
  explicit DepthLimit(rapidjson::Document& document) : m_document(document) {}

  bool too_deep = false;

  bool Null() { return m_document.Null(); }
  bool Bool(bool b) { return m_document.Bool(b); }
  bool Int(int i) { return m_document.Int(i); }
  bool Uint(unsigned i) { return m_document.Uint(i); }
  bool Int64(std::int64_t i) { return m_document.Int64(i); }
  bool Uint64(std::uint64_t i) { return m_document.Uint64(i); }
  bool Double(double d) { return m_document.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) {
    return m_document.RawNumber(s, n, copy);
  }
  bool String(const char* s, rapidjson::SizeType n, bool copy) {
    return m_document.String(s, n, copy);
  }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return m_document.Key(s, n, copy); }
  bool StartObject() { return enter() && m_document.StartObject(); }
  bool EndObject(rapidjson::SizeType n) {
    --m_depth;
    return m_document.EndObject(n);
  }
  bool StartArray() { return enter() && m_document.StartArray(); }
  bool EndArray(rapidjson::SizeType n) {
    --m_depth;
    return m_document.EndArray(n);
  }

 private:
  bool enter() {
    if (++m_depth > max_json_depth) too_deep = true;
    return !too_deep;
  }

  rapidjson::Document& m_document;
  unsigned m_depth = 0;
};

}  // namespace

std::optional<std::string> parse_json_text(std::string_view text, rapidjson::Document& out) {
  if (text.size() > max_json_text_bytes) {
    return "the text is longer than " + std::to_string(max_json_text_bytes) + " bytes";
  }
  constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::Reader reader;
  DepthLimit limit(out);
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
  if (result.IsError()) {
    out.SetNull();
    return rapidjson::GetParseError_En(result.Code());
  }
  return std::nullopt;
}

}  // namespace dervalon::commands

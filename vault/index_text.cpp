#include "vault/index_text.hpp"

// The index is read with RapidJSON's scan of 16 bytes at a time where the
// processor has SSE2. That build of the reader's templates lives in a namespace
// of its own, so that it never meets the plain build that the rest of the
// program uses under the same names.
#if defined(__SSE2__) || defined(_M_X64)
#define RAPIDJSON_SSE2
#endif
#define RAPIDJSON_NAMESPACE dervalon_index_rapidjson
#define RAPIDJSON_NAMESPACE_BEGIN namespace dervalon_index_rapidjson {
#define RAPIDJSON_NAMESPACE_END }
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace dervalon_index_rapidjson {
// The reader works on a string stream itself rather than on a copy of it, so
// that the handler, which holds the stream, can tell where a fault is.
template <>
struct StreamTraits<GenericStringStream<UTF8<>>> {
  // NOLINTBEGIN(readability-identifier-naming): the name the reader looks for
  enum { copyOptimization = 0 };
  // NOLINTEND(readability-identifier-naming)
};
}  // namespace dervalon_index_rapidjson

#include <array>
#include <charconv>
#include <cstring>
#include <iterator>
#include <optional>

#include "base/json_string.hpp"
#include "base/utf8.hpp"

namespace dervalon::vault {
namespace {

namespace rapidjson = dervalon_index_rapidjson;

constexpr std::array<std::string_view, 8> member_names = {"id",   "name", "size",   "created_at",
                                                          "salt", "iv",   "sha256", "cipher_file"};
constexpr std::size_t size_member = 2;

// " at line L column C" for a byte offset into the text; columns count characters.
std::string position_text(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t column = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      ++line;
      column = 0;
    } else if ((byte & 0xC0) != 0x80) {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// A value quoted in a description: a tampered index may hold huge strings, of
// which the start is enough to find them.
std::string shortened(std::string_view text) {
  constexpr std::size_t shown = 64;
  if (text.size() <= shown) return std::string(text);
  std::size_t cut = shown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "…";
}

// The reader has already checked the raw bytes; an escape of a lone UTF-16
// surrogate ("\udc00") is what can still give text that is not UTF-8, and that
// text could not be written back and read again.
constexpr std::string_view lone_surrogate_text = "lone leading surrogate in hex escape";

bool escapes_well_formed(const char* text, rapidjson::SizeType length) {
  return base::is_valid_utf8(std::string_view(text, length));
}

// Builds the records from the reader's events and stops at the first value that
// does not fit, keeping its own description of the fault.
template <typename Stream>
class IndexHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, IndexHandler<Stream>> {
 public:
  // Without `escapes` the text has no "\u" escape, so every string read from
  // well-formed text is well-formed too and is not checked again.
  IndexHandler(const Stream& stream, bool escapes) : m_stream(stream), m_escapes(escapes) {}

  std::vector<VaultMeta> records;
  std::optional<std::string> fault;
  std::size_t fault_end = 0;  // offset just past the value or token at fault

  bool Null() { return scalar("null"); }
  bool Bool(bool value) { return scalar(value ? "boolean `true`" : "boolean `false`"); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool /*copy*/) {
    const std::string_view number(text, length);
    if (m_state == State::member && m_member == size_member && m_skip_depth == 0) {
      return size_value(number);
    }
    const bool integer = number.find_first_of(".eE") == std::string_view::npos;
    return scalar((integer ? "integer `" : "floating point `") + shortened(number) + "`");
  }
  bool String(const char* text, rapidjson::SizeType length, bool /*copy*/) {
    if (m_escapes && !escapes_well_formed(text, length)) {
      return fail(std::string(lone_surrogate_text));
    }
    if (m_skip_depth == 0 && m_state == State::member && m_member != size_member) {
      member_string(m_member).assign(text, length);
      m_state = State::object;
      return true;
    }
    return scalar("string \"" + shortened(std::string_view(text, length)) + "\"");
  }
  bool StartObject() { return open("map", true); }
  bool EndObject(rapidjson::SizeType /*count*/) {
    if (m_skip_depth > 0) return close();
    for (std::size_t i = 0; i < member_names.size(); ++i) {
      if (!m_seen[i]) return fail("missing field `" + std::string(member_names[i]) + "`", true);
    }
    m_state = State::array;
    return true;
  }
  bool Key(const char* text, rapidjson::SizeType length, bool /*copy*/) {
    if (m_escapes && !escapes_well_formed(text, length)) {
      return fail(std::string(lone_surrogate_text));
    }
    if (m_skip_depth > 0) return true;
    const std::string_view key(text, length);
    for (std::size_t i = 0; i < member_names.size(); ++i) {
      if (member_names[i] != key) continue;
      if (m_seen[i]) return fail("duplicate field `" + std::string(key) + "`");
      m_seen[i] = true;
      m_member = i;
      m_state = State::member;
      return true;
    }
    // Members with other keys are read and dropped, whatever their value.
    m_state = State::unknown_member;
    return true;
  }
  bool StartArray() { return open("sequence", false); }
  bool EndArray(rapidjson::SizeType /*count*/) {
    if (m_skip_depth > 0) return close();
    m_state = State::done;
    return true;
  }

 private:
  enum class State { top, array, object, member, unknown_member, done };

  // Scalars and keys are reported when the reader has passed them; brackets when
  // it stands on them.
  bool fail(std::string description, bool on_bracket = false) {
    fault = std::move(description);
    fault_end = m_stream.Tell() + (on_bracket ? 1 : 0);
    return false;
  }

  std::string& member_string(std::size_t member) {
    VaultMeta& meta = records.back();
    switch (member) {
      case 0:
        return meta.id;
      case 1:
        return meta.name;
      case 3:
        return meta.created_at;
      case 4:
        return meta.salt;
      case 5:
        return meta.iv;
      case 6:
        return meta.sha256;
      default:
        return meta.cipher_file;
    }
  }

  // What the current position expects, for "invalid type" descriptions.
  std::string_view expected() const {
    switch (m_state) {
      case State::top:
        return "a sequence";
      case State::array:
        return "struct VaultMeta";
      default:
        return m_member == size_member ? "u64" : "a string";
    }
  }

  bool scalar(const std::string& found) {
    if (m_skip_depth > 0) return true;
    if (m_state == State::unknown_member) {
      m_state = State::object;
      return true;
    }
    return fail("invalid type: " + found + ", expected " + std::string(expected()));
  }

  bool open(std::string_view kind, bool is_object) {
    if (m_skip_depth > 0 || m_state == State::unknown_member) {
      ++m_skip_depth;
      return true;
    }
    if (m_state == State::top && !is_object) {
      m_state = State::array;
      return true;
    }
    if (m_state == State::array && is_object) {
      records.emplace_back();
      m_seen.fill(false);
      m_state = State::object;
      return true;
    }
    return fail("invalid type: " + std::string(kind) + ", expected " + std::string(expected()),
                true);
  }

  bool close() {
    if (--m_skip_depth == 0) m_state = State::object;
    return true;
  }

  bool size_value(std::string_view number) {
    std::uint64_t value = 0;
    const bool integer = number.find_first_of(".eE") == std::string_view::npos;
    if (integer && !number.starts_with('-')) {
      const auto [end, error] =
          std::from_chars(number.data(), number.data() + number.size(), value);
      if (error == std::errc() && end == number.data() + number.size()) {
        records.back().size = value;
        m_state = State::object;
        return true;
      }
      return fail("invalid value: integer `" + shortened(number) +
                  "`, expected an integer from 0 to 18446744073709551615");
    }
    if (integer) {
      return fail("invalid value: integer `" + shortened(number) + "`, expected u64");
    }
    return fail("invalid type: floating point `" + shortened(number) + "`, expected u64");
  }

  const Stream& m_stream;
  bool m_escapes = true;
  State m_state = State::top;
  std::size_t m_member = 0;
  std::size_t m_skip_depth = 0;
  std::array<bool, member_names.size()> m_seen{};
};

std::string syntax_fault(rapidjson::ParseErrorCode code, bool at_end) {
  using rapidjson::ParseErrorCode;
  if (at_end) return "EOF while parsing a value";
  switch (code) {
    case ParseErrorCode::kParseErrorDocumentEmpty:
      return "EOF while parsing a value";
    case ParseErrorCode::kParseErrorDocumentRootNotSingular:
      return "trailing characters";
    case ParseErrorCode::kParseErrorValueInvalid:
      return "expected value";
    case ParseErrorCode::kParseErrorObjectMissName:
      return "key must be a string";
    case ParseErrorCode::kParseErrorObjectMissColon:
      return "expected `:`";
    case ParseErrorCode::kParseErrorObjectMissCommaOrCurlyBracket:
      return "expected `,` or `}`";
    case ParseErrorCode::kParseErrorArrayMissCommaOrSquareBracket:
      return "expected `,` or `]`";
    case ParseErrorCode::kParseErrorStringEscapeInvalid:
    case ParseErrorCode::kParseErrorStringUnicodeEscapeInvalidHex:
      return "invalid escape";
    case ParseErrorCode::kParseErrorStringUnicodeSurrogateInvalid:
      return "invalid surrogate in hex escape";
    case ParseErrorCode::kParseErrorStringInvalidEncoding:
      return "invalid unicode code point";
    case ParseErrorCode::kParseErrorNumberTooBig:
    case ParseErrorCode::kParseErrorNumberMissFraction:
    case ParseErrorCode::kParseErrorNumberMissExponent:
      return "invalid number";
    default: {
      std::string text = rapidjson::GetParseError_En(code);
      if (!text.empty() && text.back() == '.') text.pop_back();
      return text;
    }
  }
}

// True when `text` holds a byte below 0x20 other than tab, line feed and
// carriage return, which JSON allows nowhere.
bool has_stray_control_character(std::string_view text) {
  std::size_t i = 0;
#ifdef __SSE2__
  const __m128i highest_control = _mm_set1_epi8(0x1F);
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  for (; text.size() - i >= 16; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(bytes, highest_control), highest_control);
    const __m128i white =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, tab), _mm_cmpeq_epi8(bytes, line_feed)),
                     _mm_cmpeq_epi8(bytes, carriage_return));
    if (_mm_movemask_epi8(_mm_andnot_si128(white, control)) != 0) return true;
  }
#endif
  for (; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return true;
  }
  return false;
}

// Reads `json` from `stream`, which reads the same bytes. Well-formed text (as
// checked once, as a whole, by the caller) is read without the reader's own
// check, which is slower; only text that is not is read with it, to find and
// place the fault.
template <typename Stream>
std::optional<std::string> read_with(std::string_view json, bool well_formed, Stream& stream,
                                     std::vector<VaultMeta>& records) {
  // The reader runs iteratively, so deeply nested unknown members cannot exhaust the stack.
  constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
  IndexHandler<Stream> handler(stream, json.find("\\u") != std::string_view::npos);
  // A record takes about 330 bytes in the index as the program writes it; room
  // for that many spares the copies of a growing list.
  handler.records.reserve(json.size() / 330);
  rapidjson::Reader reader;
  const rapidjson::ParseResult result =
      well_formed ? reader.Parse<flags>(stream, handler)
                  : reader.Parse<flags | rapidjson::kParseValidateEncodingFlag>(stream, handler);
  if (result.IsError()) {
    if (handler.fault) return *handler.fault + position_text(json, handler.fault_end);
    const bool at_end = result.Code() != rapidjson::kParseErrorDocumentRootNotSingular &&
                        result.Offset() >= json.size();
    return syntax_fault(result.Code(), at_end) +
           position_text(json, result.Offset() + (at_end ? 0 : 1));
  }
  // The reader takes a NUL byte for the end of the text, so anything from one
  // on was not read.
  if (const std::size_t nul = json.find('\0'); nul != std::string_view::npos) {
    return "trailing characters" + position_text(json, nul + 1);
  }
  records = std::move(handler.records);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_index_text(std::string_view json, std::vector<VaultMeta>& records) {
  rapidjson::MemoryStream stream(json.data(), json.size());
  return read_with(json, base::is_valid_utf8(json), stream, records);
}

std::optional<std::string> read_padded_index_text(std::string_view json, bool well_formed,
                                                  std::vector<VaultMeta>& records) {
  // The 16-byte scan lets the control characters 0x1A to 0x1F through inside a
  // string, where the plain reader rejects them: text with a control character
  // other than the three of JSON's white space, which is never valid, is read
  // by the plain reader, for its verdict and description.
  if (has_stray_control_character(json)) {
    rapidjson::MemoryStream stream(json.data(), json.size());
    return read_with(json, well_formed, stream, records);
  }
  // The reader stops at the first NUL byte, as it does at the end of a memory
  // stream; its scan of 16 aligned bytes at a time reads at most 15 bytes past
  // that, which the padding holds.
  rapidjson::StringStream stream(json.data());
  return read_with(json, well_formed, stream, records);
}

namespace {

enum class Layout { compact, indented };

// Counts the bytes a text would take, so that it is made in one allocation of
// the right size: a large index or reply is held once, never grown by copying.
struct Measure {
  std::size_t length = 0;
  void raw(std::string_view text) { length += text.size(); }
  void string(std::string_view text) { length += base::json_string_length(text); }
  void number(std::uint64_t value) {
    char digits[20];
    length += static_cast<std::size_t>(std::to_chars(digits, std::end(digits), value).ptr - digits);
  }
};

// Writes into a buffer that Measure has sized.
struct Write {
  char* out;
  void raw(std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    out += text.size();
  }
  void string(std::string_view text) { out = base::write_json_string(out, text); }
  void number(std::uint64_t value) { out = std::to_chars(out, out + 20, value).ptr; }
};

// What comes before each member's value, in the members' fixed order; the
// indented layout is that of an element of the index's array, members one per
// line, four spaces in.
constexpr std::array<std::string_view, 8> compact_keys = {
    R"({"id":)",   R"(,"name":)", R"(,"size":)",   R"(,"created_at":)",
    R"(,"salt":)", R"(,"iv":)",   R"(,"sha256":)", R"(,"cipher_file":)"};
constexpr std::array<std::string_view, 8> indented_keys = {
    "{\n    \"id\": ",   ",\n    \"name\": ", ",\n    \"size\": ",   ",\n    \"created_at\": ",
    ",\n    \"salt\": ", ",\n    \"iv\": ",   ",\n    \"sha256\": ", ",\n    \"cipher_file\": "};

template <typename Sink>
void emit_record(Sink& sink, const VaultMeta& meta, Layout layout) {
  const auto& keys = layout == Layout::indented ? indented_keys : compact_keys;
  sink.raw(keys[0]);
  sink.string(meta.id);
  sink.raw(keys[1]);
  sink.string(meta.name);
  sink.raw(keys[2]);
  sink.number(meta.size);
  sink.raw(keys[3]);
  sink.string(meta.created_at);
  sink.raw(keys[4]);
  sink.string(meta.salt);
  sink.raw(keys[5]);
  sink.string(meta.iv);
  sink.raw(keys[6]);
  sink.string(meta.sha256);
  sink.raw(keys[7]);
  sink.string(meta.cipher_file);
  sink.raw(layout == Layout::indented ? "\n  }" : "}");
}

template <typename Sink>
void emit_records(Sink& sink, std::span<const VaultMeta> records, Layout layout) {
  const bool indented = layout == Layout::indented;
  sink.raw("[");
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (indented) {
      sink.raw(i > 0 ? ",\n  " : "\n  ");
    } else if (i > 0) {
      sink.raw(",");
    }
    emit_record(sink, records[i], layout);
  }
  if (indented && !records.empty()) sink.raw("\n");
  sink.raw("]");
}

template <typename Emit>
std::string written(Emit emit) {
  Measure measure;
  emit(measure);
  std::string text;
  // The size given to the callback may exceed the one asked for (libstdc++ 12
  // passes the new capacity), so the measured length is the one returned.
  text.resize_and_overwrite(measure.length, [&](char* buffer, std::size_t) {
    Write write{buffer};
    emit(write);
    return measure.length;
  });
  return text;
}

}  // namespace

std::string format_index(std::span<const VaultMeta> records) {
  return written([&](auto& sink) { emit_records(sink, records, Layout::indented); });
}

std::string records_json(std::span<const VaultMeta> records) {
  return written([&](auto& sink) { emit_records(sink, records, Layout::compact); });
}

std::string record_json(const VaultMeta& record) {
  return written([&](auto& sink) { emit_record(sink, record, Layout::compact); });
}

}  // namespace dervalon::vault

// libFuzzer target for the reader of host command arguments. Checks, for any
// input bytes:
// - reading never crashes, however deep the nesting or long the text;
// - an accepted text is at most 1 MiB, nests at most 32 levels and holds one
//   value, which written out compactly reads again and writes out the same;
// - a refused text leaves the document null and says why.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/arguments_json.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "fuzz_arguments: %s\n  detail: \"%.*s\"\n", what,
               static_cast<int>(std::min<std::size_t>(detail.size(), 2000)), detail.data());
  std::abort();
}

unsigned depth_of(const rapidjson::Value& value) {
  unsigned deepest = 0;
  if (value.IsArray()) {
    for (const auto& item : value.GetArray()) deepest = std::max(deepest, depth_of(item));
    return deepest + 1;
  }
  if (value.IsObject()) {
    for (const auto& member : value.GetObject())
      deepest = std::max(deepest, depth_of(member.value));
    return deepest + 1;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using dervalon::commands::parse_json_text;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  rapidjson::Document document;
  if (auto fault = parse_json_text(text, document)) {
    if (!document.IsNull()) fail("a refused text left a value", *fault);
    if (fault->empty()) fail("a refusal without a reason", text);
    return 0;
  }
  if (size > dervalon::commands::max_json_text_bytes) fail("a text over the limit was read", "");
  // The accepted value is at most 32 levels deep, so this recursion is bounded.
  if (depth_of(document) > dervalon::commands::max_json_depth) fail("nesting past the limit", text);
  // Written out and read again, the value writes out the same. (A number the
  // writer cannot write, such as one that underflowed, is left aside.)
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  if (!document.Accept(writer)) return 0;
  const std::string written(buffer.GetString(), buffer.GetSize());
  rapidjson::Document again;
  if (auto fault = parse_json_text(written, again)) fail("a written value does not read", *fault);
  rapidjson::StringBuffer buffer_again;
  rapidjson::Writer<rapidjson::StringBuffer> writer_again(buffer_again);
  if (!again.Accept(writer_again) || written != buffer_again.GetString()) {
    fail("a written value reads to another", written);
  }
  return 0;
}

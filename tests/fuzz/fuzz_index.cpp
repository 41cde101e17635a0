// libFuzzer target for the vault's index reader. Checks, for any input bytes:
// - reading never crashes (AddressSanitizer watches memory errors) and nested
//   unknown members of any depth do not exhaust the stack;
// - a failure is described briefly and ends with " at line L column C";
// - a success writes back, in the index layout, to a text that reads again to
//   the same records;
// - the reader of a padded buffer, which scans 16 bytes at a time, gives the
//   same records or the same description as the plain reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "vault/index_text.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "fuzz_index: %s\n  detail: \"%.*s\"\n", what,
               static_cast<int>(std::min<std::size_t>(detail.size(), 2000)), detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<dervalon::vault::VaultMeta> records;
  const auto fault = dervalon::vault::read_index_text(text, records);
  // The padded copy is allocated to its exact length, so that AddressSanitizer
  // sees any read past the padding.
  std::string padded(text);
  padded.append(dervalon::vault::index_text_padding, '\0');
  padded.shrink_to_fit();
  std::vector<dervalon::vault::VaultMeta> padded_records;
  const auto padded_fault = dervalon::vault::read_padded_index_text(
      std::string_view(padded.data(), size), dervalon::base::is_valid_utf8(text), padded_records);
  if (padded_fault != fault) fail("the padded reader describes another fault", text);
  if (padded_records != records) fail("the padded reader reads other records", text);
  if (fault) {
    static const std::regex position(R"([\s\S]* at line \d+ column \d+$)");
    // A description quotes at most 64 characters of a value, and the position.
    if (fault->size() > 400) fail("description too long", *fault);
    if (!std::regex_match(*fault, position)) fail("description without a position", *fault);
    return 0;
  }
  const std::string written = dervalon::vault::format_index(records);
  std::vector<dervalon::vault::VaultMeta> again;
  if (auto again_fault = dervalon::vault::read_index_text(written, again)) {
    fail("a written index does not read", *again_fault);
  }
  if (again != records) fail("a written index reads to other records", written);
  return 0;
}

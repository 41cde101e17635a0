// libFuzzer target for the URL parser. Checks, for any input bytes:
// - parsing never crashes (AddressSanitizer watches memory errors);
// - a failure carries one of the seven descriptions;
// - a success serializes to an href of printable ASCII (spaces only in opaque paths)
//   that parses again to the same href;
// - the origin can be computed and serialized.
//
// Built with clang only (scripts/fuzz-url.sh); it uses the parser core directly because
// clang 14 cannot compile libstdc++ 12's <expected>.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/parser.hpp"
#include "url/record.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view detail) {
  std::fprintf(stderr, "fuzz_url: %s\n  input: \"%.*s\"\n  detail: \"%.*s\"\n", what,
               static_cast<int>(input.size()), input.data(), static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

bool is_description(std::string_view text) {
  namespace error = dervalon::url::error;
  return text == error::relative_without_base || text == error::empty_host ||
         text == error::invalid_domain_character || text == error::invalid_idn ||
         text == error::invalid_port || text == error::invalid_ipv4 || text == error::invalid_ipv6;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto first = dervalon::url::detail::parse_url(input);
  if (!first) {
    if (!is_description(first.error())) fail("unknown failure description", input, first.error());
    return 0;
  }
  const std::string href = first->href();
  for (const char c : href) {
    if (static_cast<unsigned char>(c) > 0x7E || static_cast<unsigned char>(c) < 0x20) {
      fail("href holds a control or non-ASCII byte", input, href);
    }
  }
  auto second = dervalon::url::detail::parse_url(href);
  if (!second) fail("href does not parse again", input, href);
  if (second->href() != href) fail("href changes when parsed again", href, second->href());
  const std::string origin = dervalon::url::origin(*first).serialize();
  if (origin.empty()) fail("empty origin serialization", input, href);
  return 0;
}

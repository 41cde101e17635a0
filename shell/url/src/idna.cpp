// Domain to ASCII through ICU's UTS #46 implementation.
#include <unicode/uidna.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <string>
#include <vector>

#include "encoding.hpp"
#include "host.hpp"

namespace dervalon::url::detail {
namespace {

// ICU has no switches for CheckHyphens and VerifyDnsLength: it always reports their
// findings. The URL Standard turns both off, so these findings are not failures.
constexpr std::uint32_t ignored_errors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// One shared UTS #46 instance; ICU's IDNA objects are immutable and thread-safe once
// created. Null when ICU could not create it (missing data), which makes every
// non-ASCII domain fail.
const UIDNA* uts46() {
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    // UseSTD3ASCIIRules is off by leaving out UIDNA_USE_STD3_RULES.
    UIDNA* idna = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

// Default-ignorable format characters and fillers that newer IDNA mapping tables
// (Unicode 16) map to nothing, while the table in ICU 72 (Unicode 15) disallows them.
// Removing them first gives the newer behaviour; everything else is ICU's.
constexpr bool newly_ignored(std::uint32_t c) noexcept {
  return c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 || c == 0x180E ||
         (c >= 0x206A && c <= 0x206F) || c == 0x3164 || c == 0xFFA0 ||
         (c >= 0x1D173 && c <= 0x1D17A);
}

// Code points that the Unicode 16 table maps and the Unicode 15 table disallows or maps
// otherwise: capital letters now mapped to their small forms (Cyrillic palochka,
// Georgian Asomtavruli to Nuskhuri, turned F, reversed C, capital sharp s to "ß" rather
// than "ss"), and the CJK compatibility ideographs whose decompositions Unicode
// corrected, now mapped to those decompositions.
constexpr std::uint32_t newly_mapped(std::uint32_t c) noexcept {
  if ((c >= 0x10A0 && c <= 0x10C5) || c == 0x10C7 || c == 0x10CD) return c - 0x10A0 + 0x2D00;
  switch (c) {
    case 0x04C0:
      return 0x04CF;
    case 0x1E9E:
      return 0x00DF;
    case 0x2132:
      return 0x214E;
    case 0x2183:
      return 0x2184;
    case 0xF951:
      return 0x964B;
    case 0x2F868:
      return 0x36FC;
    case 0x2F874:
      return 0x5F53;
    case 0x2F91F:
      return 0x243AB;
    case 0x2F95F:
      return 0x7AEE;
    case 0x2F9BF:
      return 0x45D7;
    default:
      return c;
  }
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  bool ascii = true;
  for (const char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    // An ASCII domain needs no mapping beyond lower case; its labels, "xn--" ones
    // included, are kept as they are.
    std::string lower(domain);
    for (char& c : lower) c = ascii_lower(c);
    return lower;
  }

  std::u16string source;
  decode_utf8(domain, [&source](std::uint32_t code_point) {
    if (newly_ignored(code_point)) return;
    code_point = newly_mapped(code_point);
    if (code_point < 0x10000) {
      source.push_back(static_cast<char16_t>(code_point));
    } else {
      code_point -= 0x10000;
      source.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
      source.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
    }
  });
  if (source.size() > INT32_MAX / 4) return Failure{error::invalid_idn};

  const UIDNA* idna = uts46();
  if (idna == nullptr) return Failure{error::invalid_idn};
  std::vector<UChar> output(source.size() * 4 + 16);
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length =
      uidna_nameToASCII(idna, source.data(), static_cast<int32_t>(source.size()), output.data(),
                        static_cast<int32_t>(output.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    output.resize(static_cast<std::size_t>(length));
    info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    length = uidna_nameToASCII(idna, source.data(), static_cast<int32_t>(source.size()),
                               output.data(), static_cast<int32_t>(output.size()), &info, &status);
  }
  if (U_FAILURE(status) || (info.errors & ~ignored_errors) != 0 || length <= 0) {
    return Failure{error::invalid_idn};
  }
  std::string result;
  result.reserve(static_cast<std::size_t>(length));
  for (int32_t i = 0; i < length; ++i) {
    const UChar c = output[static_cast<std::size_t>(i)];
    // Successful ToASCII output is ASCII; anything else is treated as a failure.
    if (c >= 0x80) return Failure{error::invalid_idn};
    result.push_back(static_cast<char>(c));
  }
  return result;
}

}  // namespace dervalon::url::detail

// Domain to ASCII: UTS #46 processing through ICU, then Punycode encoding.
#include <unicode/uidna.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "encoding.hpp"
#include "host.hpp"
#include "punycode.hpp"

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
    // UseSTD3ASCIIRules is off by leaving out UIDNA_USE_STD3_RULES. Processing is
    // nontransitional in both directions, as ToUnicode does the work here.
    UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

// Default-ignorable format characters and fillers that newer IDNA mapping tables
// (Unicode 16 and 17) map to nothing, while the table in ICU 72 (Unicode 15) disallows
// them; the invisible operators U+2061..U+2063 are among them. Removing them first gives
// the newer behaviour; everything else is ICU's.
constexpr bool newly_ignored(std::uint32_t c) noexcept {
  return c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 || c == 0x180E ||
         (c >= 0x2061 && c <= 0x2063) || (c >= 0x206A && c <= 0x206F) || c == 0x3164 ||
         c == 0xFFA0 || (c >= 0x1D173 && c <= 0x1D17A);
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

bool starts_with_ace_prefix(std::string_view label) noexcept {
  return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// The ToASCII step after processing: each label of unicode (ToUnicode's output, valid
// UTF-16 without errors) that holds non-ASCII becomes "xn--" and its Punycode encoding.
// A label still starting with "xn--" here is one whose Punycode decoded to a label
// starting with "xn--", which the validity criteria forbid when hyphens are not checked;
// ICU reports that only as a hyphen finding, which the URL Standard's options ignore.
Result<std::string> encode_labels(const std::vector<UChar>& unicode) {
  std::string result;
  std::vector<std::uint32_t> label;
  const auto finish_label = [&result, &label]() -> bool {
    if (label.size() >= 4 && label[0] == 'x' && label[1] == 'n' && label[2] == '-' &&
        label[3] == '-') {
      return false;
    }
    const bool ascii =
        std::all_of(label.begin(), label.end(), [](std::uint32_t c) { return c < 0x80; });
    if (ascii) {
      result.append(label.begin(), label.end());
    } else {
      auto encoded = punycode_encode(label);
      if (!encoded) return false;
      result += "xn--";
      result += *encoded;
    }
    label.clear();
    return true;
  };
  for (std::size_t i = 0; i < unicode.size(); ++i) {
    std::uint32_t c = unicode[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < unicode.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(unicode[++i]) - 0xDC00);
    }
    if (c == '.') {
      if (!finish_label()) return Failure{error::invalid_idn};
      result.push_back('.');
    } else {
      label.push_back(c);
    }
  }
  if (!finish_label() || result.empty()) return Failure{error::invalid_idn};
  return result;
}

// True when some label of domain (split on "." only) starts with "xn--", in any case.
bool has_ace_label(std::string_view domain) noexcept {
  for (std::size_t start = 0; start <= domain.size();) {
    const std::string_view label = domain.substr(start, domain.find('.', start) - start);
    if (starts_with_ace_prefix(label)) return true;
    start += label.size() + 1;
  }
  return false;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  bool ascii = true;
  for (const char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii && !has_ace_label(domain)) {
    // Without "xn--" labels, UTS #46 maps an ASCII domain to its lower case and finds
    // nothing to check, so the lower case is the result.
    std::string lower(domain);
    for (char& c : lower) c = ascii_lower(c);
    return lower;
  }

  std::u16string source;
  decode_utf8(domain, [&source](std::uint32_t code_point) {
    if (newly_ignored(code_point)) return;
    append_utf16(source, newly_mapped(code_point));
  });
  if (source.size() > INT32_MAX / 4) return Failure{error::invalid_idn};

  // UTS #46 processing (map, normalize, break into labels, decode "xn--" labels, check
  // validity) is ICU's ToUnicode, which has no limit on label length. Only the final
  // Punycode encoding is done here: ICU's ToASCII refuses labels of more than 1,000 code
  // points, and the URL Standard sets no length limit.
  const UIDNA* idna = uts46();
  if (idna == nullptr) return Failure{error::invalid_idn};
  std::vector<UChar> output(source.size() * 2 + 16);
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length =
      uidna_nameToUnicode(idna, source.data(), static_cast<int32_t>(source.size()), output.data(),
                          static_cast<int32_t>(output.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    output.resize(static_cast<std::size_t>(length));
    info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    length =
        uidna_nameToUnicode(idna, source.data(), static_cast<int32_t>(source.size()), output.data(),
                            static_cast<int32_t>(output.size()), &info, &status);
  }
  if (U_FAILURE(status) || (info.errors & ~ignored_errors) != 0 || length < 0) {
    return Failure{error::invalid_idn};
  }
  output.resize(static_cast<std::size_t>(length));
  return encode_labels(output);
}

}  // namespace dervalon::url::detail

/*
 * Turns the host text of a URL into a Host, a kind plus its serialized form. parse_host picks the
 * route: brackets mean IPv6, an opaque host is checked and percent-encoded, and the rest is
 * percent-decoded, converted to ASCII and checked for forbidden characters before its ending
 * decides between IPv4 and a domain. The two address parsers build a numeric address and write it
 * out again, so different spellings of one address end up as the same text. Failures travel back
 * as Failure values.
 */
#include "host.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "encoding.hpp"

namespace dervalon::url::detail {
namespace {

// The views point into input, which must outlive them. Empty parts are kept: "1.2." gives "1", "2"
// and "", and "" gives one empty part, so callers may use back() unchecked.
std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// The IPv4 number parser. Values too large for any IPv4 address saturate at 2^32 so the
// caller's range checks reject them.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  // The prefix picks the radix: "0x10" is 16, "010" is 8, and a bare "0x" leaves no digits and
  // counts as 0. A lone "0" stays decimal.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  constexpr std::uint64_t saturated = std::uint64_t{1} << 32;
  std::uint64_t value = 0;
  for (const char c : input) {
    unsigned digit = 0;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    // Clamping in each round keeps value * 16 + 15 far below 2^64, so a long input cannot wrap
    // around to a small number.
    if (value > saturated) value = saturated;
  }
  return value;
}

// The standard's "ends in a number checker".
bool ends_in_a_number(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // An all-digit label counts even when it does not parse: "09" is no octal number, yet it must
  // reach parse_ipv4 and fail there rather than pass as a domain.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

// The IPv4 parser, accepting the legacy forms (fewer than four parts, octal and hex).
Result<Host> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return Failure{error::invalid_ipv4};
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return Failure{error::invalid_ipv4};
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return Failure{error::invalid_ipv4};
  }
  const std::size_t leading = numbers.size() - 1;
  // The last number fills the remaining 5 - size bytes.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
    return Failure{error::invalid_ipv4};
  }
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i < leading; ++i) address += numbers[i] << (8 * (3 - i));

  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    text += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) text.push_back('.');
  }
  return Host{HostKind::ipv4, std::move(text)};
}

// Writes the pieces in lower-case hex without leading zeros: 1, 0, 0, 2, 0, 0, 0, 3 becomes
// "[1:0:0:2::3]".
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // Compress the first longest run of two or more zero pieces.
  std::optional<std::size_t> compress;
  // Starting at 1 keeps a single zero piece from being compressed, and the strict comparison below
  // keeps the first of equally long runs.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end;
  }
  constexpr std::string_view hex = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // The piece before has already written its ":", so one more completes the "::"; at index 0
      // there is no such piece and both are written.
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (static_cast<unsigned>(address[i]) >> shift) & 0xFu;
      if (digit != 0 || started || shift == 0) {
        out.push_back(hex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// The IPv6 parser, for the text between the brackets.
Result<Host> parse_ipv6(std::string_view input) {
  const Failure fail{error::invalid_ipv6};
  std::array<std::uint16_t, 8> address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  // Reading past the end yields -1, so the lookaheads below need no bounds checks. Bytes are
  // widened as unsigned, so 0xFF cannot look like the end.
  const auto at = [&input](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
  };

  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return fail;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(pointer) != -1) {
    if (piece_index == 8) return fail;
    if (at(pointer) == ':') {
      if (compress) return fail;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_ascii_hex_digit(at(pointer))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(at(pointer)));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return fail;
      // The digits were read as hex, so go back and read them again as decimal.
      pointer -= length;
      if (piece_index > 6) return fail;
      int numbers_seen = 0;
      while (at(pointer) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return fail;
          }
        }
        if (!is_ascii_digit(at(pointer))) return fail;
        while (is_ascii_digit(at(pointer))) {
          const auto number = static_cast<unsigned>(at(pointer) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            // A further digit after a leading 0 fails, so "01" is rejected here, although
            // parse_ipv4 accepts it.
            return fail;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return fail;
          ++pointer;
        }
        // Two decimal numbers share a piece: 192 then 168 gives 192 * 256 + 168 = 0xC0A8. The
        // count below moves to the next piece after the second and fourth number.
        address[piece_index] = static_cast<std::uint16_t>(
            static_cast<unsigned>(address[piece_index]) * 0x100u + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return fail;
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      // A single ":" at the end fails, as in "1:", while in "1::" the second ":" is handled by the
      // next round.
      if (at(pointer) == -1) return fail;
    } else if (at(pointer) != -1) {
      return fail;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces read after "::" to the end: for "1::2" piece_index is 3, compress is 2 and
  // swaps is 1, so the 2 goes from index 2 to index 7 and zeros fill the gap.
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return fail;
  }
  return Host{HostKind::ipv6, serialize_ipv6(address)};
}

constexpr bool is_forbidden_host_code_point(unsigned char c) noexcept {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// '%' is forbidden here because percent-decoding has already run; an opaque host keeps its
// escapes.
constexpr bool is_forbidden_domain_code_point(unsigned char c) noexcept {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// The opaque-host parser, for hosts of non-special URLs.
Result<Host> parse_opaque_host(std::string_view input) {
  for (const char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return Failure{error::invalid_domain_character};
    }
  }
  Host host{input.empty() ? HostKind::empty : HostKind::opaque, {}};
  append_percent_encoded(host.serialized, input, EncodeSet::c0_control);
  return host;
}

}  // namespace

Result<Host> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return Failure{error::invalid_ipv6};
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (is_opaque) return parse_opaque_host(input);

  // Decoding comes first so that escaped characters are checked too: "%2F" becomes "/" and is
  // rejected below.
  const std::string domain = percent_decode(input);
  auto ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) return Failure{ascii_domain.error()};
  for (const char c : *ascii_domain) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return Failure{error::invalid_domain_character};
    }
  }
  // Tested after the conversion to ASCII, since that can produce digits, for instance from
  // fullwidth ones.
  if (ends_in_a_number(*ascii_domain)) return parse_ipv4(*ascii_domain);
  return Host{HostKind::domain, std::move(*ascii_domain)};
}

}  // namespace dervalon::url::detail

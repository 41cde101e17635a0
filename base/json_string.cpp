#include "base/json_string.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace dervalon::base {
namespace {

// For each byte, the letter of its escape after the backslash, or 0 when it is
// written as it is.
constexpr std::array<char, 256> escape_letters = [] {
  std::array<char, 256> letters{};
  for (std::size_t byte = 0; byte < 0x20; ++byte) letters[byte] = 'u';
  letters['\b'] = 'b';
  letters['\t'] = 't';
  letters['\n'] = 'n';
  letters['\f'] = 'f';
  letters['\r'] = 'r';
  letters['"'] = '"';
  letters['\\'] = '\\';
  return letters;
}();

// True when one of the eight bytes of `word` may need an escape: a control
// character, a quotation mark or a backslash. Exact in saying "none".
constexpr bool may_need_escape(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  const auto has_zero = [](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
  const bool control = ((word - 0x20 * ones) & ~word & highs) != 0;
  return control || has_zero(word ^ ('"' * ones)) || has_zero(word ^ ('\\' * ones));
}

// The offset of the first byte from `from` on that needs an escape, or the
// text's length. Names and identifiers seldom hold one, so the text is passed
// eight bytes at a time, its last few bytes too (in a word filled up with a
// letter that needs no escape).
std::size_t next_escape(std::string_view text, std::size_t from) noexcept {
  std::size_t i = from;
#ifdef __SSE2__
  // Sixteen bytes at a time where the processor allows: a byte below 0x20 is
  // one whose maximum with 0x1F is 0x1F.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i below_space = _mm_set1_epi8(0x1F);
  for (; text.size() - i >= 16; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i found =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                     _mm_cmpeq_epi8(_mm_max_epu8(bytes, below_space), below_space));
    if (const int mask = _mm_movemask_epi8(found); mask != 0) {
      return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
  }
#endif
  for (; text.size() - i >= 8; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (may_need_escape(word)) break;
  }
  if (text.size() - i < 8) {
    std::uint64_t word = 0x6161616161616161u;
    std::memcpy(&word, text.data() + i, text.size() - i);
    if (!may_need_escape(word)) return text.size();
  }
  for (; i < text.size(); ++i) {
    if (escape_letters[static_cast<unsigned char>(text[i])] != 0) return i;
  }
  return text.size();
}

}  // namespace

std::size_t json_string_length(std::string_view text) noexcept {
  std::size_t length = text.size() + 2;
  for (std::size_t i = next_escape(text, 0); i < text.size(); i = next_escape(text, i + 1)) {
    length += escape_letters[static_cast<unsigned char>(text[i])] == 'u' ? 5u : 1u;
  }
  return length;
}

char* write_json_string(char* out, std::string_view text) noexcept {
  static constexpr char digits[] = "0123456789ABCDEF";
  *out++ = '"';
  std::size_t start = 0;
  for (std::size_t i = next_escape(text, 0); i < text.size(); i = next_escape(text, i + 1)) {
    std::memcpy(out, text.data() + start, i - start);
    out += i - start;
    const auto byte = static_cast<unsigned char>(text[i]);
    const char letter = escape_letters[byte];
    *out++ = '\\';
    *out++ = letter;
    if (letter == 'u') {
      *out++ = '0';
      *out++ = '0';
      *out++ = digits[byte >> 4];
      *out++ = digits[byte & 15];
    }
    start = i + 1;
  }
  std::memcpy(out, text.data() + start, text.size() - start);
  out += text.size() - start;
  *out++ = '"';
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.resize(start + json_string_length(text));
  write_json_string(out.data() + start, text);
}

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(json_string_length(text));
  append_json_string(out, text);
  return out;
}

}  // namespace dervalon::base

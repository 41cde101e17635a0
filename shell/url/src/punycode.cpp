#include "punycode.hpp"

#include <algorithm>
#include <limits>

namespace dervalon::url::detail {
namespace {

// The Bootstring parameters that RFC 3492 gives for Punycode.
constexpr std::uint64_t base = 36;
constexpr std::uint64_t t_min = 1;
constexpr std::uint64_t t_max = 26;
constexpr std::uint64_t skew = 38;
constexpr std::uint64_t damp = 700;
constexpr std::uint64_t initial_bias = 72;
constexpr std::uint32_t initial_n = 0x80;

// The bias adaptation function.
std::uint64_t adapt(std::uint64_t delta, std::uint64_t points, bool first) {
  delta = first ? delta / damp : delta / 2;
  delta += delta / points;
  std::uint64_t k = 0;
  while (delta > ((base - t_min) * t_max) / 2) {
    delta /= base - t_min;
    k += base;
  }
  return k + (base - t_min + 1) * delta / (delta + skew);
}

char digit(std::uint64_t value) {
  return static_cast<char>(value < 26 ? 'a' + value : '0' + (value - 26));
}

}  // namespace

std::optional<std::string> punycode_encode(const std::vector<std::uint32_t>& code_points) {
  // Deltas stay far below this bound for any label that fits in memory; the check only
  // keeps the arithmetic defined.
  constexpr std::uint64_t delta_limit = std::numeric_limits<std::uint64_t>::max() / 4;
  std::string out;
  for (const std::uint32_t c : code_points) {
    if (c < 0x80) out.push_back(static_cast<char>(c));
  }
  const std::uint64_t basic = out.size();
  if (basic > 0) out.push_back('-');

  std::uint32_t n = initial_n;
  std::uint64_t delta = 0;
  std::uint64_t bias = initial_bias;
  std::uint64_t handled = basic;
  while (handled < code_points.size()) {
    // The smallest code point not handled yet.
    std::uint32_t m = std::numeric_limits<std::uint32_t>::max();
    for (const std::uint32_t c : code_points) {
      if (c >= n && c < m) m = c;
    }
    const std::uint64_t step = std::uint64_t{m - n} * (handled + 1);
    if (step > delta_limit - delta) return std::nullopt;
    delta += step;
    n = m;
    for (const std::uint32_t c : code_points) {
      if (c < n && ++delta > delta_limit) return std::nullopt;
      if (c != n) continue;
      // delta as a generalized variable-length integer.
      std::uint64_t q = delta;
      for (std::uint64_t k = base;; k += base) {
        const std::uint64_t t = k <= bias ? t_min : std::min(k - bias, t_max);
        if (q < t) break;
        out.push_back(digit(t + (q - t) % (base - t)));
        q = (q - t) / (base - t);
      }
      out.push_back(digit(q));
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

}  // namespace dervalon::url::detail

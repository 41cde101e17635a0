#include "punycode.hpp"

#include <algorithm>
#include <cstddef>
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

// Appends delta as a generalized variable-length integer.
void append_delta(std::string& out, std::uint64_t delta, std::uint64_t bias) {
  std::uint64_t q = delta;
  for (std::uint64_t k = base;; k += base) {
    const std::uint64_t t = k <= bias ? t_min : std::min(k - bias, t_max);
    if (q < t) break;
    out.push_back(digit(t + (q - t) % (base - t)));
    q = (q - t) / (base - t);
  }
  out.push_back(digit(q));
}

// Counts marked positions below a given one (a Fenwick tree), so that each delta is found
// without walking the whole label again for every distinct code point.
class PositionCounts {
 public:
  explicit PositionCounts(std::size_t size) : m_tree(size + 1, 0) {}
  void mark(std::size_t position) {
    for (std::size_t i = position + 1; i < m_tree.size(); i += i & (~i + 1)) ++m_tree[i];
  }
  // Marked positions in [0, position).
  [[nodiscard]] std::uint64_t below(std::size_t position) const {
    std::uint64_t count = 0;
    for (std::size_t i = position; i > 0; i -= i & (~i + 1)) count += m_tree[i];
    return count;
  }

 private:
  std::vector<std::uint64_t> m_tree;
};

}  // namespace

std::optional<std::string> punycode_encode(const std::vector<std::uint32_t>& code_points) {
  // Deltas stay far below this bound for any label that fits in memory; the check only
  // keeps the arithmetic defined.
  constexpr std::uint64_t delta_limit = std::numeric_limits<std::uint64_t>::max() / 4;
  std::string out;
  PositionCounts handled_before(code_points.size());
  // Positions of the non-basic code points, in the order RFC 3492 handles them: by code
  // point, then by position.
  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < code_points.size(); ++i) {
    if (code_points[i] < initial_n) {
      out.push_back(static_cast<char>(code_points[i]));
      handled_before.mark(i);
    } else {
      pending.push_back(i);
    }
  }
  std::stable_sort(pending.begin(), pending.end(), [&code_points](std::size_t a, std::size_t b) {
    return code_points[a] < code_points[b];
  });
  const std::uint64_t basic = out.size();
  if (basic > 0) out.push_back('-');

  // The RFC's loop visits every code point once per distinct value; here each round
  // jumps from one occurrence of the current value to the next, counting the smaller
  // code points in between, which gives the same deltas.
  std::uint32_t n = initial_n;
  std::uint64_t delta = 0;
  std::uint64_t bias = initial_bias;
  std::uint64_t handled = basic;
  for (std::size_t first = 0; first < pending.size();) {
    const std::uint32_t m = code_points[pending[first]];
    std::size_t last = first;
    while (last < pending.size() && code_points[pending[last]] == m) ++last;

    // All code points below m are handled: handled_at_start of them, before or after
    // each occurrence of m.
    const std::uint64_t handled_at_start = handled;
    const std::uint64_t step = std::uint64_t{m - n} * (handled_at_start + 1);
    if (step > delta_limit - delta) return std::nullopt;
    delta += step;
    n = m;
    std::uint64_t smaller_seen = 0;
    for (std::size_t j = first; j < last; ++j) {
      const std::uint64_t smaller = handled_before.below(pending[j]);
      delta += smaller - smaller_seen;
      smaller_seen = smaller;
      append_delta(out, delta, bias);
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    delta += handled_at_start - smaller_seen;
    for (std::size_t j = first; j < last; ++j) handled_before.mark(pending[j]);
    ++delta;
    ++n;
    first = last;
  }
  return out;
}

}  // namespace dervalon::url::detail

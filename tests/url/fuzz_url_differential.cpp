// Differential libFuzzer target: every input goes through our URL parser and through the
// npm package whatwg-url (differential/oracle.mjs, run by Node.js as a child process),
// and the two must agree: both fail, or both succeed with the same href.
//
// Expected differences: ICU 72 holds Unicode 15 data, whatwg-url a newer version (17).
// idna.cpp bridges the mapping changes with a short remap list; what it cannot bridge is
// a code point that Unicode 15 does not know (disallowed by ICU, valid in newer tables,
// such as the CJK Extension J ideographs) and U+1806, which became valid. A disagreement
// on an input holding such a code point (directly, percent-encoded, or in a Punycode
// label), where ours fails with "invalid international domain name" and whatwg-url
// parses, is counted and reported at exit, not treated as a fault. So is whatwg-url's
// credentials defect (whatwg_url_credentials_defect below). Any other disagreement stops
// the run with both answers.
//
// Built with clang only (scripts/fuzz-url-differential.sh). The oracle's path is fixed at
// build time; DERVALON_NODE names the Node.js binary (default: node on the PATH).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "url/encoding.hpp"
#include "url/host.hpp"
#include "url/parser.hpp"
#include "url/record.hpp"

extern char** environ;

namespace {

using dervalon::url::detail::decode_utf8;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "fuzz_url_differential: %s\n", what);
  std::abort();
}

// The Node.js child and the pipes to it.
struct Oracle {
  pid_t pid = -1;
  int to = -1;
  int from = -1;
};

Oracle oracle;
std::size_t inputs_compared = 0;
std::size_t newer_unicode_differences = 0;
std::size_t reference_defects = 0;
std::size_t unexplained_differences = 0;

void write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;  // libFuzzer's timer signals.
    if (written <= 0) die("cannot write to the oracle (did it end?)");
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

void read_all(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t count = read(fd, bytes, size);
    if (count < 0 && errno == EINTR) continue;  // libFuzzer's timer signals.
    if (count <= 0) die("the oracle ended or its answer was cut short");
    bytes += count;
    size -= static_cast<std::size_t>(count);
  }
}

void stop_oracle() {
  if (oracle.pid < 0) return;
  close(oracle.to);
  close(oracle.from);
  int status = 0;
  waitpid(oracle.pid, &status, 0);
  oracle.pid = -1;
  std::fprintf(stderr,
               "fuzz_url_differential: %zu inputs compared with whatwg-url; %zu disagreements "
               "from code points newer than ICU's Unicode version, %zu from whatwg-url's "
               "credentials defect, %zu others\n",
               inputs_compared, newer_unicode_differences, reference_defects,
               unexplained_differences);
  if (unexplained_differences > 0) _exit(1);
}

void start_oracle() {
  int to_child[2];
  int from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) die("pipe2 failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  const char* node = std::getenv("DERVALON_NODE");
  if (node == nullptr || *node == '\0') node = "node";
  std::string script = DERVALON_URL_ORACLE;
  std::string node_arg = node;
  char* argv[] = {node_arg.data(), script.data(), nullptr};
  const int error = posix_spawnp(&oracle.pid, node, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) die("cannot start Node.js (set DERVALON_NODE)");
  close(to_child[0]);
  close(from_child[1]);
  oracle.to = to_child[1];
  oracle.from = from_child[0];
  std::atexit(stop_oracle);
}

// One parser's result: the href when parsed; on our side the failure description
// otherwise, on whatwg-url's side nothing.
struct Answer {
  bool parsed = false;
  std::string href;
};

void send_length(std::uint32_t length) {
  const unsigned char header[4] = {
      static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
      static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
  write_all(oracle.to, header, sizeof header);
}

Answer read_answer() {
  unsigned char reply[5];
  read_all(oracle.from, reply, sizeof reply);
  std::uint32_t size = 0;
  for (int k = 4; k >= 1; --k) size = (size << 8) | reply[k];
  Answer answer{reply[0] == 1, std::string(size, '\0')};
  if (size > 0) read_all(oracle.from, answer.href.data(), size);
  return answer;
}

Answer ask_oracle(std::string_view input) {
  send_length(static_cast<std::uint32_t>(input.size()));
  write_all(oracle.to, input.data(), input.size());
  return read_answer();
}

// RFC 3492 decoding, as far as the input allows: the code points of the label
// (without "xn--") that a UTS #46 implementation would look at. Used only to see whether
// a Punycode label holds newer code points.
std::vector<std::uint32_t> punycode_decode(std::string_view input) {
  constexpr std::uint64_t base = 36, t_min = 1, t_max = 26, skew = 38, damp = 700;
  std::vector<std::uint32_t> out;
  const std::size_t dash = input.rfind('-');
  std::size_t pos = 0;
  if (dash != std::string_view::npos) {
    for (std::size_t i = 0; i < dash; ++i) out.push_back(static_cast<unsigned char>(input[i]));
    pos = dash + 1;
  }
  std::uint64_t n = 0x80, i = 0, bias = 72;
  while (pos < input.size()) {
    const std::uint64_t old_i = i;
    std::uint64_t w = 1;
    for (std::uint64_t k = base;; k += base) {
      if (pos >= input.size()) return out;
      const char c = input[pos++];
      std::uint64_t digit = 0;
      if (c >= 'a' && c <= 'z') {
        digit = static_cast<std::uint64_t>(c - 'a');
      } else if (c >= 'A' && c <= 'Z') {
        digit = static_cast<std::uint64_t>(c - 'A');
      } else if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint64_t>(c - '0') + 26;
      } else {
        return out;
      }
      i += digit * w;
      const std::uint64_t t = k <= bias ? t_min : (k >= bias + t_max ? t_max : k - bias);
      if (digit < t) break;
      w *= base - t;
      if (i > 0xFFFFFFFF || w > 0xFFFFFFFF) return out;
    }
    const std::uint64_t points = out.size() + 1;
    std::uint64_t delta = old_i == 0 ? (i - old_i) / damp : (i - old_i) / 2;
    delta += delta / points;
    std::uint64_t k = 0;
    while (delta > ((base - t_min) * t_max) / 2) {
      delta /= base - t_min;
      k += base;
    }
    bias = k + (base - t_min + 1) * delta / (delta + skew);
    n += i / points;
    i %= points;
    if (n > 0x10FFFF) return out;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), static_cast<std::uint32_t>(n));
    ++i;
  }
  return out;
}

bool is_newer_than_icu(std::uint32_t c) {
  return c == 0x1806 || u_charType(static_cast<UChar32>(c)) == U_UNASSIGNED;
}

// True when text, percent-decoded, holds a code point that ICU's Unicode version does not
// know (or U+1806), directly or inside a Punycode label. Labels are found after NFKC
// case folding, close to the mapping that UTS #46 applies before it looks for "xn--".
bool touches_newer_unicode(std::string_view text) {
  // The parser drops ASCII tabs and newlines anywhere in the input before it looks
  // at the host, so a label may be split by them.
  std::string joined;
  for (const char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') joined.push_back(c);
  }
  const std::string decoded = dervalon::url::detail::percent_decode(joined);
  bool newer = false;
  std::u16string utf16;
  decode_utf8(decoded, [&](std::uint32_t c) {
    newer = newer || is_newer_than_icu(c);
    dervalon::url::detail::append_utf16(utf16, c);
  });
  if (newer) return true;

  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* fold = unorm2_getNFKCCasefoldInstance(&status);
  if (U_FAILURE(status)) return false;
  const auto units = static_cast<int32_t>(utf16.size());
  int32_t length = unorm2_normalize(fold, utf16.data(), units, nullptr, 0, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  std::vector<UChar> folded(static_cast<std::size_t>(length) + 1);
  status = U_ZERO_ERROR;
  length = unorm2_normalize(fold, utf16.data(), units, folded.data(), length + 1, &status);
  if (U_FAILURE(status)) return false;
  std::string ascii;  // The folded text with every non-ASCII unit as a space.
  for (int32_t k = 0; k < length; ++k) {
    const UChar c = folded[static_cast<std::size_t>(k)];
    ascii.push_back(c < 0x80 ? static_cast<char>(c) : ' ');
  }
  for (std::size_t at = ascii.find("xn--"); at != std::string::npos;
       at = ascii.find("xn--", at + 4)) {
    // The label runs to the next dot or to whatever ends a host; Punycode's basic part
    // may hold any other ASCII character.
    std::size_t end = ascii.find_first_of("./\\?#@:[] ", at + 4);
    if (end == std::string::npos) end = ascii.size();
    for (const std::uint32_t c :
         punycode_decode(std::string_view(ascii).substr(at + 4, end - at - 4))) {
      if (is_newer_than_icu(c)) return true;
    }
  }
  return false;
}

// whatwg-url 16.0.1 mis-encodes the credentials when they hold a code point above
// U+FFFF: it walks them by code point count but indexes by UTF-16 unit, so the code unit
// after the surrogate pair becomes U+FFFD and the end is lost (its own conformance case
// "http://\U0001F600x@host/" shows it; ours gives the expected href). Every component
// treats such a code point exactly as its percent-encoded UTF-8 bytes (hosts are
// percent-decoded first, everything else is percent-encoded), so the input is asked again
// with those code points percent-encoded; if whatwg-url then agrees, the defect explains
// the disagreement.
bool whatwg_url_credentials_defect(std::string_view input, const Answer& ours) {
  std::string encoded;
  bool astral = false;
  decode_utf8(input, [&](std::uint32_t c) {
    if (c <= 0xFFFF) {
      dervalon::url::detail::append_utf8(encoded, c);
      return;
    }
    astral = true;
    std::string bytes;
    dervalon::url::detail::append_utf8(bytes, c);
    for (const char byte : bytes) {
      dervalon::url::detail::append_percent_encoded(encoded, static_cast<unsigned char>(byte),
                                                    dervalon::url::detail::EncodeSet::c0_control);
    }
  });
  if (!astral) return false;
  const Answer again = ask_oracle(encoded);
  return again.parsed == ours.parsed && (!ours.parsed || again.href == ours.href);
}

// A disagreement outside the expected ones: printed with both answers; the run stops,
// unless DERVALON_DIFF_KEEP_GOING is set, which lists them all and fails at exit.
void report(std::string_view input, const Answer& ours, const Answer& theirs) {
  std::fprintf(stderr,
               "fuzz_url_differential: our parser and whatwg-url disagree\n"
               "  input:      \"%.*s\"\n  ours:       %s \"%s\"\n  whatwg-url: %s \"%s\"\n",
               static_cast<int>(input.size()), input.data(), ours.parsed ? "parsed" : "failed",
               ours.href.c_str(), theirs.parsed ? "parsed" : "failed", theirs.href.c_str());
  if (std::getenv("DERVALON_DIFF_KEEP_GOING") == nullptr) std::abort();
  ++unexplained_differences;
}

// Every scalar value from U+0080 on, after "a", through our domain to ASCII and through
// whatwg-url's (see oracle.mjs). The only differences allowed are code points newer than
// ICU's Unicode version, which ICU rejects: this pins down what the remap list in
// idna.cpp has to bridge (at the time of writing, nothing is left among the code points
// ICU knows but U+1806, which became valid). Set DERVALON_DIFF_SWEEP=0 to skip it, for
// example when reproducing one input.
void sweep_code_points() {
  send_length(0xFFFFFFFF);
  const Answer theirs = read_answer();
  std::size_t line_start = 0;
  std::size_t checked = 0;
  std::size_t newer = 0;
  for (std::uint32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (line_start > theirs.href.size()) die("the code point sweep's answer is too short");
    std::size_t line_end = theirs.href.find('\n', line_start);
    if (line_end == std::string::npos) line_end = theirs.href.size();
    const std::string_view expected =
        std::string_view(theirs.href).substr(line_start, line_end - line_start);
    line_start = line_end + 1;
    ++checked;

    std::string domain = "a";
    dervalon::url::detail::append_utf8(domain, c);
    auto ascii = dervalon::url::detail::domain_to_ascii(domain);
    if (ascii ? *ascii == expected : expected.empty()) continue;
    if (!ascii && is_newer_than_icu(c)) {
      ++newer;
      continue;
    }
    char label[32];
    std::snprintf(label, sizeof label, "sweep U+%04X", static_cast<unsigned>(c));
    report(label, Answer{static_cast<bool>(ascii), ascii ? *ascii : std::string(ascii.error())},
           Answer{!expected.empty(), std::string(expected)});
  }
  if (line_start <= theirs.href.size()) die("the code point sweep's answer is too long");
  std::fprintf(stderr,
               "fuzz_url_differential: code point sweep: %zu code points after \"a\", %zu "
               "differences from code points newer than ICU's Unicode version\n",
               checked, newer);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  start_oracle();
  const char* sweep = std::getenv("DERVALON_DIFF_SWEEP");
  if (sweep == nullptr || std::string_view(sweep) != "0") sweep_code_points();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Both sides get the same text: the input with ill-formed UTF-8 replaced, as a
  // JavaScript string would hold it.
  const std::string input = dervalon::url::detail::to_valid_utf8(
      std::string_view(reinterpret_cast<const char*>(data), size));
  auto parsed = dervalon::url::detail::parse_url(input);
  Answer ours;
  if (parsed) {
    ours.parsed = true;
    ours.href = parsed->href();
  } else {
    ours.href = std::string(parsed.error());
  }
  const Answer theirs = ask_oracle(input);
  ++inputs_compared;
  if (ours.parsed == theirs.parsed && (!ours.parsed || ours.href == theirs.href)) return 0;
  // ICU disallows every code point it does not know, so such a difference can only be
  // ours failing on the domain where whatwg-url parses.
  if (!ours.parsed && theirs.parsed && ours.href == dervalon::url::error::invalid_idn &&
      touches_newer_unicode(input)) {
    ++newer_unicode_differences;
  } else if (whatwg_url_credentials_defect(input, ours)) {
    ++reference_defects;
  } else {
    report(input, ours, theirs);
  }
  return 0;
}

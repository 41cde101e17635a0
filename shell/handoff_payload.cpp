// The handoff payload, free of any platform.
#include "shell/handoff_payload.hpp"

#include <cstdint>

#include "base/utf8.hpp"

namespace dervalon::shell {
namespace {

constexpr char separator = '|';

// `text` with every maximal ill-formed subpart and every NUL replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  base::decode_utf8(text, [&out](std::uint32_t code_point) {
    base::append_utf8(out, code_point == 0 ? std::uint32_t{0xFFFD} : code_point);
  });
  return out;
}

}  // namespace

std::string_view handoff_cwd(std::string_view cwd) {
  if (cwd.find('\0') != std::string_view::npos || !base::is_valid_utf8(cwd)) return {};
  return cwd;
}

std::string encode_handoff(std::string_view cwd, std::span<const std::string> argv,
                           std::size_t limit) {
  std::string payload(handoff_cwd(cwd));
  // The smallest payload is "|" and the NUL; a working directory that leaves no room
  // for them is left out.
  if (payload.size() + 2 > limit) payload.clear();
  payload += separator;
  for (std::size_t n = 0; n < argv.size(); ++n) {
    const std::string arg = to_valid_utf8(argv[n]);
    const std::size_t joint = n == 0 ? 0 : 1;
    if (payload.size() + joint + arg.size() + 1 > limit) break;
    if (joint != 0) payload += separator;
    payload += arg;
  }
  payload += '\0';
  return payload;
}

std::optional<Handoff> decode_handoff(std::string_view bytes) {
  const std::size_t end = bytes.find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view text = bytes.substr(0, end);
  Handoff handoff;
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    const std::size_t bar = text.find(separator, start);
    const std::string_view piece =
        text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    if (first) {
      handoff.cwd = std::string(handoff_cwd(piece));
      first = false;
    } else {
      handoff.args.push_back(to_valid_utf8(piece));
    }
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return handoff;
}

}  // namespace dervalon::shell

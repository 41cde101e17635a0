// The bytes a later launch hands to the running instance, the same on every platform:
// the working directory, "|", the arguments (program first) joined with "|", then one
// NUL. The single-instance guards of shell/platform/ carry them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dervalon::shell {

// The largest handoff payload, NUL included, that a running instance accepts.
inline constexpr std::size_t max_handoff_bytes = 64 * 1024;

// A decoded handoff: the sender's working directory and its arguments, program first.
struct Handoff {
  std::string cwd;
  std::vector<std::string> args;
  friend bool operator==(const Handoff&, const Handoff&) = default;
};

// The payload bytes for `cwd` and `argv`, ending in one NUL. A `cwd` that is not valid
// UTF-8 is sent as empty text. Ill-formed UTF-8 and NUL bytes inside an argument become
// U+FFFD, so the payload is UTF-8 and its only NUL is the last byte. When the payload
// would exceed `limit` bytes, trailing arguments are left out until it fits (and the
// working directory too, should it alone not fit).
[[nodiscard]] std::string encode_handoff(std::string_view cwd, std::span<const std::string> argv,
                                         std::size_t limit = max_handoff_bytes);

// Reads `bytes` up to the first NUL and splits that text at every "|": the first piece
// is the working directory, the others the arguments. Bytes after the NUL are ignored.
// Without a NUL the payload is incomplete and nothing is returned. A working directory
// that is not valid UTF-8 becomes empty; ill-formed UTF-8 in an argument becomes U+FFFD.
[[nodiscard]] std::optional<Handoff> decode_handoff(std::string_view bytes);

// `cwd` as the handoff carries it: the text itself when it is valid UTF-8 without a
// NUL, otherwise empty.
[[nodiscard]] std::string_view handoff_cwd(std::string_view cwd);

}  // namespace dervalon::shell

// The handoff payload and the peer check, free of any event loop.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "shell/platform/linux/single_instance_guard.hpp"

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

// A working directory as the handoff carries it: valid UTF-8 without NUL, else empty.
std::string_view usable_cwd(std::string_view cwd) {
  if (cwd.find('\0') != std::string_view::npos || !base::is_valid_utf8(cwd)) return {};
  return cwd;
}

}  // namespace

std::string instance_lock_name(std::string_view identifier) {
  return std::string(identifier) + "-sim.lock";
}

std::string instance_socket_name(std::string_view identifier) {
  return std::string(identifier) + "-siw.sock";
}

std::string encode_handoff(std::string_view cwd, std::span<const std::string> argv,
                           std::size_t limit) {
  std::string payload(usable_cwd(cwd));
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
      handoff.cwd = std::string(usable_cwd(piece));
      first = false;
    } else {
      handoff.args.push_back(to_valid_utf8(piece));
    }
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return handoff;
}

std::string current_dir_for_handoff() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return std::string(usable_cwd(buffer));
    }
    if (errno != ERANGE || buffer.size() >= max_handoff_bytes) return {};
    buffer.resize(buffer.size() * 2);
  }
}

bool peer_uid_allowed(std::optional<uid_t> peer_uid, uid_t own_uid) {
  return peer_uid.has_value() && *peer_uid == own_uid;
}

std::optional<uid_t> socket_peer_uid(int fd) {
  struct ucred credentials {};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof credentials) {
    return std::nullopt;
  }
  return credentials.uid;
}

}  // namespace dervalon::shell

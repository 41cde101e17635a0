// The handoff's file names, working directory and peer check, free of any event loop.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "shell/platform/linux/single_instance_guard.hpp"

namespace dervalon::shell {

std::string instance_lock_name(std::string_view identifier) {
  return std::string(identifier) + "-sim.lock";
}

std::string instance_socket_name(std::string_view identifier) {
  return std::string(identifier) + "-siw.sock";
}

std::string current_dir_for_handoff() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      // getcwd leaves its NUL and the unused bytes in the buffer, so the length is cut to the path
      // itself.
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return std::string(handoff_cwd(buffer));
    }
    // The buffer doubles from 256 to 512, 1024 and so on while getcwd reports ERANGE. Another
    // error, or a buffer already at max_handoff_bytes, ends the search with an empty string.
    if (errno != ERANGE || buffer.size() >= max_handoff_bytes) return {};
    buffer.resize(buffer.size() * 2);
  }
}

bool peer_uid_allowed(std::optional<uid_t> peer_uid, uid_t own_uid) {
  // An unknown uid counts as a refusal, so a failed lookup does not let the peer in.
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

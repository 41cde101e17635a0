// The single-instance guard on Linux: a flock(2) lock and a Unix socket, with the handoff
// received on the GLib main context.
//
// The first launch takes an exclusive flock(2) on "{identifier}-sim.lock" and listens
// on the Unix stream socket "{identifier}-siw.sock", both in the private runtime
// folder of vault::AppDirs (out of the web processes' reach; see XdgAppDirs). A later
// launch finds the lock held, connects to the socket, sends its working directory and arguments,
// waits for a one-byte acknowledgement and then ends. The lock file is never removed; the socket
// file is replaced by each new running instance, so one left behind by a killed process does no
// harm.
//
// Handoff payload, byte for byte: "{cwd}|{arg0}|{arg1}..." followed by one NUL. Both
// ends check with SO_PEERCRED that the other process runs under the same uid.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/handoff_payload.hpp"
#include "shell/single_instance.hpp"
#include "vault/app_dirs.hpp"

namespace dervalon::shell {

// The file names in the runtime folder, derived from the application identifier.
[[nodiscard]] std::string instance_lock_name(std::string_view identifier);    // "{id}-sim.lock"
[[nodiscard]] std::string instance_socket_name(std::string_view identifier);  // "{id}-siw.sock"

// The current working directory as the handoff sends it: empty when it cannot be read.
[[nodiscard]] std::string current_dir_for_handoff();

// Whether a peer whose SO_PEERCRED uid is `peer_uid` (nullopt: could not be read) may
// take part in a handoff with a process running as `own_uid`: only the same uid may.
[[nodiscard]] bool peer_uid_allowed(std::optional<uid_t> peer_uid, uid_t own_uid);

// The uid of the process at the other end of the connected Unix socket `fd`.
[[nodiscard]] std::optional<uid_t> socket_peer_uid(int fd);

struct GuardOptions {
  // How long a launch that finds the lock held but no listener keeps trying to
  // connect or to take the lock, for a running instance that is starting or ending.
  std::chrono::milliseconds lock_retry{500};
  // How long the sender waits to connect, to send, and for the acknowledgement.
  // Once the whole payload is sent, a missing acknowledgement still counts as
  // handed over: the payload waits in the running instance's socket.
  std::chrono::milliseconds ack_timeout{10'000};
  // How long the running instance waits for a connected peer to finish its payload.
  std::chrono::milliseconds peer_timeout{10'000};
};

namespace detail {
class Listener;
}

class SingleInstanceGuard final : public SingleInstance {
 public:
  // Takes the instance lock or hands this launch over to the running instance.
  // Fails only when the runtime folder, the lock file or the socket cannot be set up.
  [[nodiscard]] static std::expected<SingleInstanceGuard, std::string> acquire(
      const vault::AppDirs& dirs, std::string_view identifier, std::span<const std::string> argv,
      const GuardOptions& options = {});

  SingleInstanceGuard(SingleInstanceGuard&& other) noexcept;
  SingleInstanceGuard& operator=(SingleInstanceGuard&&) = delete;
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;
  // Stops listening, removes the socket file and releases the lock.
  ~SingleInstanceGuard() override;

  [[nodiscard]] GuardRole role() const override { return m_role; }
  // For handed_over: whether the running instance acknowledged within the time-out.
  [[nodiscard]] bool acknowledged() const { return m_acknowledged; }

  // For primary: accepts handoffs on the default GLib main context. Each complete
  // payload calls `handler` on the thread that runs that context, and the
  // acknowledgement goes out after it returns. Reads never block; a peer that is slow,
  // silent, oversized or of another uid is dropped without calling `handler`. Calling
  // it again replaces the handler. Does nothing for the other roles.
  void listen(SecondInstanceHandler handler) override;

 private:
  SingleInstanceGuard() = default;

  GuardRole m_role = GuardRole::ordinary;
  bool m_acknowledged = false;
  int m_lock_fd = -1;
  int m_listen_fd = -1;
  std::filesystem::path m_socket_path;
  std::chrono::milliseconds m_peer_timeout{};
  std::shared_ptr<detail::Listener> m_listener;
};

}  // namespace dervalon::shell

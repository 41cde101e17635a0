#include "shell/platform/linux/single_instance_guard.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "base/error_text.hpp"
#include "base/file_descriptor.hpp"
#include "base/file_lock.hpp"
#include "base/log.hpp"
#include "shell/platform/linux/handoff_listener.hpp"

namespace dervalon::shell {
namespace {

// The pause between two attempts while the lock is held but nobody listens.
constexpr std::chrono::milliseconds retry_pause{20};

enum class SendResult {
  acknowledged,  // the running instance handled the payload and said so
  delivered,     // the whole payload was sent, but no acknowledgement came in time
  failed,        // nobody listens, the listener is not ours, or it hung up early
};

using Fd = base::FileDescriptor;

sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

timeval to_timeval(std::chrono::milliseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(duration - seconds);
  return {static_cast<time_t>(seconds.count()), static_cast<suseconds_t>(micros.count())};
}

// Connects to the running instance, checks that it runs as this user, sends the
// payload and waits for the acknowledgement. Every step is bounded by `timeout`
// through the socket's send and receive time-outs (connect uses the send time-out).
SendResult send_handoff(const std::filesystem::path& socket_path, std::string_view payload,
                        std::chrono::milliseconds timeout) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return SendResult::failed;
  const timeval limit = to_timeval(timeout);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const sockaddr_un address = socket_address(socket_path);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return SendResult::failed;
  }
  if (!peer_uid_allowed(socket_peer_uid(fd.get()), ::geteuid())) {
    base::log_warning("the listening process belongs to another user");
    return SendResult::failed;
  }
  std::size_t sent = 0;
  while (sent < payload.size()) {
    const ssize_t count =
        ::send(fd.get(), payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
    if (count < 0) {
      if (errno == EINTR) continue;
      return SendResult::failed;
    }
    sent += static_cast<std::size_t>(count);
  }
  for (;;) {
    char ack = 0;
    const ssize_t count = ::recv(fd.get(), &ack, 1, 0);
    if (count == 1) {
      return ack == detail::handoff_ack ? SendResult::acknowledged : SendResult::failed;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return SendResult::delivered;
    return SendResult::failed;
  }
}

}  // namespace

std::expected<SingleInstanceGuard, std::string> SingleInstanceGuard::acquire(
    const vault::AppDirs& dirs, std::string_view identifier, std::span<const std::string> argv,
    const GuardOptions& options) {
  auto runtime = dirs.runtime_dir();
  if (!runtime) return std::unexpected(runtime.error());
  const auto lock_path = *runtime / instance_lock_name(identifier);
  auto socket_path = *runtime / instance_socket_name(identifier);
  if (socket_path.native().size() >= sizeof(sockaddr_un::sun_path)) {
    return std::unexpected("single-instance socket path too long: " + socket_path.string());
  }

  // The lock file stays in place for good: removing it could let two processes hold
  // locks on two different files of the same name.
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return std::unexpected(base::io_error_text(errno));

  SingleInstanceGuard guard;
  guard.m_socket_path = std::move(socket_path);
  guard.m_peer_timeout = options.peer_timeout;

  const auto become_primary = [&]() -> std::expected<SingleInstanceGuard, std::string> {
    // Only the lock holder touches the socket file, so whatever is there was left by
    // an instance that has ended; it is replaced.
    if (::unlink(guard.m_socket_path.c_str()) != 0 && errno != ENOENT) {
      return std::unexpected(base::io_error_text(errno));
    }
    Fd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listening.get() < 0) return std::unexpected(base::io_error_text(errno));
    const sockaddr_un address = socket_address(guard.m_socket_path);
    if (::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(guard.m_socket_path.c_str(), 0600) != 0 ||
        ::listen(listening.get(), SOMAXCONN) != 0) {
      return std::unexpected(base::io_error_text(errno));
    }
    guard.m_role = GuardRole::primary;
    guard.m_lock_fd = lock.release();
    guard.m_listen_fd = listening.release();
    return std::move(guard);
  };

  // Takes the lock when it is free: the primary's guard, a failure, or nothing
  // while another process holds it.
  auto try_primary = [&]() -> std::optional<std::expected<SingleInstanceGuard, std::string>> {
    switch (base::try_lock_exclusive(lock.get())) {
      case base::LockResult::locked:
        return become_primary();
      case base::LockResult::held:
        return std::nullopt;
      case base::LockResult::failed:
        break;
    }
    return std::unexpected(base::io_error_text(errno));
  };

  if (auto result = try_primary()) return std::move(*result);

  // The lock is held: hand over to its holder. While nobody listens, the holder may be
  // starting (locked, not yet listening) or ending (no longer listening, lock not yet
  // released), so both are tried again for a short while.
  const std::string payload = encode_handoff(current_dir_for_handoff(), argv);
  const auto deadline = std::chrono::steady_clock::now() + options.lock_retry;
  for (;;) {
    switch (send_handoff(guard.m_socket_path, payload, options.ack_timeout)) {
      case SendResult::acknowledged:
        guard.m_acknowledged = true;
        guard.m_role = GuardRole::handed_over;
        return guard;
      case SendResult::delivered:
        guard.m_role = GuardRole::handed_over;
        return guard;
      case SendResult::failed:
        break;
    }
    if (auto result = try_primary()) return std::move(*result);
    if (std::chrono::steady_clock::now() >= deadline) {
      guard.m_role = GuardRole::ordinary;
      return guard;
    }
    std::this_thread::sleep_for(retry_pause);
  }
}

SingleInstanceGuard::SingleInstanceGuard(SingleInstanceGuard&& other) noexcept
    : m_role(other.m_role),
      m_acknowledged(other.m_acknowledged),
      m_lock_fd(std::exchange(other.m_lock_fd, -1)),
      m_listen_fd(std::exchange(other.m_listen_fd, -1)),
      m_socket_path(std::move(other.m_socket_path)),
      m_peer_timeout(other.m_peer_timeout),
      m_listener(std::move(other.m_listener)) {
  other.m_role = GuardRole::ordinary;
}

SingleInstanceGuard::~SingleInstanceGuard() {
  if (m_listener) m_listener->stop();
  m_listener.reset();
  if (m_listen_fd >= 0) {
    ::close(m_listen_fd);
    // Still the lock holder here, so the socket file is this instance's own.
    ::unlink(m_socket_path.c_str());
  }
  // Closing the only descriptor of the lock file releases the lock.
  if (m_lock_fd >= 0) ::close(m_lock_fd);
}

void SingleInstanceGuard::listen(SecondInstanceHandler handler) {
  if (m_role != GuardRole::primary || m_listen_fd < 0) return;
  if (m_listener) {
    m_listener->set_handler(std::move(handler));
    return;
  }
  m_listener =
      std::make_shared<detail::Listener>(m_listen_fd, nullptr, m_peer_timeout, std::move(handler));
  m_listener->start();
}

}  // namespace dervalon::shell

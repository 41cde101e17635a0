#include "vault/vault_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "vault/io_error.hpp"

namespace dervalon::vault {

std::expected<VaultLock, std::string> VaultLock::acquire(const AppDirs& dirs,
                                                         std::chrono::milliseconds wait) {
  auto runtime = dirs.runtime_dir();
  if (!runtime) return std::unexpected(runtime.error());
  const auto path = *runtime / "vault.lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(io_error_text(errno));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return VaultLock(fd);
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(io_error_text(error));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return std::unexpected(std::string(vault_busy_text));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

VaultLock::VaultLock(VaultLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

VaultLock::~VaultLock() {
  // Closing the only descriptor of the open file releases the lock.
  if (m_fd >= 0) ::close(m_fd);
}

}  // namespace dervalon::vault

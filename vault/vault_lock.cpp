#include "vault/vault_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "vault/file_descriptor.hpp"
#include "vault/io_error.hpp"
#include "vault/store.hpp"

namespace dervalon::vault {

std::expected<VaultLock, std::string> VaultLock::acquire(const AppDirs& dirs,
                                                         std::chrono::milliseconds wait) {
  auto folder = vault_dir(dirs);
  if (!folder) return std::unexpected(folder.error());
  FileDescriptor fd(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(io_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(io_error_text(errno));
  if (info.st_uid != ::geteuid()) {
    return std::unexpected(std::string(foreign_vault_folder_text) + folder->string());
  }
  if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
    return std::unexpected(io_error_text(errno));
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return VaultLock(fd.release(), *folder);
    if (errno != EWOULDBLOCK && errno != EINTR) return std::unexpected(io_error_text(errno));
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(std::string(vault_busy_text));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

VaultLock::VaultLock(VaultLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_folder(std::move(other.m_folder)) {}

VaultLock::~VaultLock() {
  // Closing the only descriptor of the open file releases the lock.
  if (m_fd >= 0) ::close(m_fd);
}

}  // namespace dervalon::vault

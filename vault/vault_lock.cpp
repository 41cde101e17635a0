#include "vault/vault_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/error_text.hpp"
#include "base/file_descriptor.hpp"
#include "base/file_lock.hpp"
#include "vault/store.hpp"

namespace dervalon::vault {

std::expected<VaultLock, std::string> VaultLock::acquire(const AppDirs& dirs,
                                                         std::chrono::milliseconds wait) {
  auto folder = vault_dir(dirs);
  if (!folder) return std::unexpected(folder.error());
  base::FileDescriptor fd(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(base::io_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(base::io_error_text(errno));
  if (info.st_uid != ::geteuid()) {
    return std::unexpected(std::string(foreign_vault_folder_text) + folder->string());
  }
  if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
    return std::unexpected(base::io_error_text(errno));
  }
  switch (base::lock_exclusive_within(fd.get(), wait, std::chrono::milliseconds(50))) {
    case base::LockResult::locked:
      return VaultLock(fd.release(), *folder);
    case base::LockResult::held:
      return std::unexpected(std::string(vault_busy_text));
    case base::LockResult::failed:
      break;
  }
  return std::unexpected(base::io_error_text(errno));
}

VaultLock::VaultLock(VaultLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_folder(std::move(other.m_folder)) {}

VaultLock::~VaultLock() {
  // Closing the only descriptor of the open file releases the lock.
  if (m_fd >= 0) ::close(m_fd);
}

}  // namespace dervalon::vault

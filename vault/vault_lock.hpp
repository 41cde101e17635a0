// The per-user lock that keeps two processes from working on the vault at once.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "vault/app_dirs.hpp"

namespace dervalon::vault {

inline constexpr const char* vault_busy_text =
    "Yerel kasa şu anda başka bir DERVALON işlemi tarafından kullanılıyor. "
    "Lütfen biraz sonra yeniden deneyin.";

inline constexpr std::chrono::milliseconds default_vault_lock_wait{3000};

// An exclusive flock(2) on "vault.lock" in the private runtime folder, held for
// the life of the object. The desktop program and the command-line tool take it
// around every vault command.
class VaultLock {
 public:
  // Waits up to `wait` for a lock held by another process, then fails with
  // vault_busy_text.
  [[nodiscard]] static std::expected<VaultLock, std::string> acquire(
      const AppDirs& dirs, std::chrono::milliseconds wait = default_vault_lock_wait);

  VaultLock(VaultLock&& other) noexcept;
  VaultLock& operator=(VaultLock&&) = delete;
  VaultLock(const VaultLock&) = delete;
  VaultLock& operator=(const VaultLock&) = delete;
  ~VaultLock();

 private:
  explicit VaultLock(int fd) : m_fd(fd) {}
  int m_fd = -1;
};

}  // namespace dervalon::vault

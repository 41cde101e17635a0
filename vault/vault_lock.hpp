// The lock that keeps two processes from working on the vault at once.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "vault/app_dirs.hpp"
#include "vault/fs/file_system.hpp"

namespace dervalon::vault {

inline constexpr const char* vault_busy_text =
    "Yerel kasa şu anda başka bir DERVALON işlemi tarafından kullanılıyor. "
    "Lütfen biraz sonra yeniden deneyin.";

inline constexpr std::chrono::milliseconds default_vault_lock_wait{3000};

// An exclusive lock that follows the vault folder (fs::FileSystem::try_lock: the
// folder itself, or on Windows the file "local-vault.lock" beside it), held for
// the life of the object. Every process that reaches the vault takes it around
// every vault command, whichever session it runs in, so the lock is kept with
// the files it guards. Before locking, the folder is made private: one owned by
// another user is refused, and one that others may enter gets mode 0700 again.
class VaultLock {
 public:
  // Resolves (and creates) the vault folder, then waits up to `wait` for a lock
  // held by another process and fails with vault_busy_text.
  [[nodiscard]] static std::expected<VaultLock, std::string> acquire(
      const AppDirs& dirs, std::chrono::milliseconds wait = default_vault_lock_wait);

  VaultLock(VaultLock&& other) noexcept;
  VaultLock& operator=(VaultLock&&) = delete;
  VaultLock(const VaultLock&) = delete;
  VaultLock& operator=(const VaultLock&) = delete;
  ~VaultLock();

  // The locked folder, an open handle of it, and the file system it is on.
  [[nodiscard]] const std::filesystem::path& folder() const { return m_folder; }
  [[nodiscard]] fs::Handle folder_handle() const { return m_handle.get(); }
  [[nodiscard]] fs::FileSystem& file_system() const { return *m_fs; }
  // True when the folder was found open to others (and was made private
  // again): its files may have been left open too.
  [[nodiscard]] bool found_open() const { return m_found_open; }

 private:
  VaultLock(fs::FileSystem& file_system, fs::OpenHandle handle, std::filesystem::path folder)
      : m_fs(&file_system), m_handle(std::move(handle)), m_folder(std::move(folder)) {}
  fs::FileSystem* m_fs;
  fs::OpenHandle m_handle;
  std::filesystem::path m_folder;
  bool m_found_open = false;
};

}  // namespace dervalon::vault

#include "vault/vault_lock.hpp"

#include <thread>
#include <utility>

#include "base/paths.hpp"
#include "vault/store.hpp"

namespace dervalon::vault {

std::expected<VaultLock, std::string> VaultLock::acquire(const AppDirs& dirs,
                                                         std::chrono::milliseconds wait) {
  auto folder = vault_dir(dirs);
  if (!folder) return std::unexpected(folder.error());
  fs::FileSystem& files = dirs.file_system();
  // The seam takes UTF-8 (a path's string() on Windows is in the ANSI code page).
  const std::string folder_text = base::path_to_utf8(*folder);
  auto handle = fs::adopt(files, files.open_folder(fs::at_path, folder_text, fs::Follow::no));
  if (!handle) return fs::text_of(handle.error());
  auto info = files.info(handle->get());
  if (!info) return fs::text_of(info.error());
  if (!info->owned_by_me) {
    return std::unexpected(std::string(foreign_vault_folder_text) + folder_text);
  }
  const bool found_open = (info->mode & 077) != 0;
  if (found_open) {
    if (auto tightened = files.set_mode(handle->get(), 0700); !tightened) {
      return fs::text_of(tightened.error());
    }
  }
  // Tries every pause until the lock is taken, locking fails, or the wait is over.
  constexpr std::chrono::milliseconds pause(50);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    auto locked = files.try_lock(handle->get());
    if (!locked) return fs::text_of(locked.error());
    if (*locked) {
      VaultLock lock(files, std::move(*handle), *folder);
      lock.m_found_open = found_open;
      return lock;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(std::string(vault_busy_text));
    }
    std::this_thread::sleep_for(pause);
  }
}

VaultLock::VaultLock(VaultLock&& other) noexcept
    : m_fs(other.m_fs),
      m_handle(std::move(other.m_handle)),
      m_folder(std::move(other.m_folder)),
      m_found_open(other.m_found_open) {}

// Closing the only handle of the open folder releases the lock.
VaultLock::~VaultLock() = default;

}  // namespace dervalon::vault

#include "vault/tidy.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "base/error_text.hpp"
#include "vault/export_journal.hpp"
#include "vault/staged_file.hpp"
#include "vault/store.hpp"

namespace dervalon::vault {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in the locked folder, read through a descriptor of its own.
std::vector<std::string> folder_names(const VaultLock& lock) {
  std::vector<std::string> names;
  const int fd = ::openat(lock.folder_fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir.get())) names.emplace_back(entry->d_name);
  return names;
}

}  // namespace

bool is_sealed_file_name(std::string_view name) {
  constexpr std::string_view suffix = ".vault";
  if (name.size() != 36 + suffix.size() || !name.ends_with(suffix)) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    const char c = name[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void remove_leftover_temporaries(const VaultLock& lock) {
  for (const std::string& name : folder_names(lock)) {
    if (is_staged_name(name)) {
      ::unlinkat(lock.folder_fd(), name.c_str(), 0);
    } else if (is_export_journal_name(name)) {
      finish_leftover_export(lock.folder_fd(), name);
    }
  }
}

std::expected<void, std::string> tidy_vault_files(const VaultLock& lock,
                                                  std::span<const VaultMeta> records) {
  const auto named = [&](const std::string& name) {
    return std::any_of(records.begin(), records.end(),
                       [&](const VaultMeta& r) { return r.cipher_file == name; });
  };
  for (const std::string& name : folder_names(lock)) {
    const bool sealed = is_sealed_file_name(name);
    if (sealed && !named(name)) {
      // Sealed by an import that never got its record, or left by a delete that
      // ended after removing the record.
      ::unlinkat(lock.folder_fd(), name.c_str(), 0);
      continue;
    }
    if (name != index_file_name && !(sealed || named(name))) continue;
    struct stat info {};
    if (::fstatat(lock.folder_fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
      continue;  // reading the file reports what is wrong with it
    }
    if (info.st_uid != ::geteuid()) return std::unexpected(foreign_vault_file_text + name);
    if ((info.st_mode & 07177) != 0 && ::fchmodat(lock.folder_fd(), name.c_str(), 0600, 0) != 0) {
      return std::unexpected(base::io_error_text(errno));
    }
  }
  return {};
}

}  // namespace dervalon::vault

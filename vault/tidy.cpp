#include "vault/tidy.hpp"

#include <string_view>
#include <unordered_set>
#include <vector>

#include "vault/export_journal.hpp"
#include "vault/staged_file.hpp"
#include "vault/store.hpp"

namespace dervalon::vault {
namespace {

// The names in the locked folder; none when it cannot be read.
std::vector<std::string> folder_names(const VaultLock& lock) {
  auto names = lock.file_system().list_folder(lock.folder_handle());
  if (!names) return {};
  return std::move(*names);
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
  fs::FileSystem& files = lock.file_system();
  for (const std::string& name : folder_names(lock)) {
    if (is_staged_name(name)) {
      (void)files.remove(lock.folder_handle(), name);
    } else if (is_export_journal_name(name)) {
      finish_leftover_export(files, lock.folder_handle(), name);
    }
  }
}

std::expected<void, std::string> tidy_vault_files(const VaultLock& lock,
                                                  std::span<const VaultMeta> records) {
  fs::FileSystem& files = lock.file_system();
  const fs::Handle folder = lock.folder_handle();
  // One pass over the records and one over the folder: a vault of many records
  // costs no more per record than one of a few.
  std::unordered_set<std::string_view> named_files;
  named_files.reserve(records.size());
  for (const VaultMeta& record : records) named_files.insert(record.cipher_file);
  const auto named = [&](const std::string& name) { return named_files.contains(name); };
  for (const std::string& name : folder_names(lock)) {
    const bool sealed = is_sealed_file_name(name);
    if (sealed && !named(name)) {
      // Sealed by an import that never got its record, or left by a delete that
      // ended after removing the record.
      (void)files.remove(folder, name);
      continue;
    }
    if (name != index_file_name && !(sealed || named(name))) continue;
    auto info = files.info_at(folder, name, fs::Follow::no);
    if (!info || info->kind != fs::Kind::regular) {
      continue;  // reading the file reports what is wrong with it
    }
    if (!info->owned_by_me) return std::unexpected(foreign_vault_file_text + name);
    if ((info->mode & 07177) != 0) {
      auto file = fs::adopt(files, files.open_file(folder, name, fs::Access::read, fs::Follow::no));
      if (!file) return fs::text_of(file.error());
      if (auto tightened = files.set_mode(file->get(), 0600); !tightened) {
        return fs::text_of(tightened.error());
      }
    }
  }
  return {};
}

}  // namespace dervalon::vault

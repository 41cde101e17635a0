#include "vault/tidy.hpp"

#include <functional>
#include <string_view>
#include <vector>

#include "vault/export_journal.hpp"
#include "vault/staged_file.hpp"
#include "vault/store.hpp"

namespace dervalon::vault {
namespace {

// The sealed files' names that records hold, for a lookup per folder entry: one
// table with open addressing, filled in one pass, with no allocation per name.
class NameSet {
 public:
  explicit NameSet(std::span<const VaultMeta> records) {
    std::size_t slots = 16;
    while (slots < 2 * records.size()) slots *= 2;
    m_slots.resize(slots);
    for (const VaultMeta& record : records) {
      std::size_t slot = first_slot(record.cipher_file);
      while (m_slots[slot] != nullptr && *m_slots[slot] != record.cipher_file) {
        slot = (slot + 1) & (m_slots.size() - 1);
      }
      m_slots[slot] = &record.cipher_file;
    }
  }

  bool contains(std::string_view name) const {
    for (std::size_t slot = first_slot(name); m_slots[slot] != nullptr;
         slot = (slot + 1) & (m_slots.size() - 1)) {
      if (*m_slots[slot] == name) return true;
    }
    return false;
  }

 private:
  std::size_t first_slot(std::string_view name) const {
    return std::hash<std::string_view>{}(name) & (m_slots.size() - 1);
  }

  std::vector<const std::string*> m_slots;  // a power of two, at most half full
};

}  // namespace

std::vector<std::string> vault_folder_names(const VaultLock& lock) {
  auto names = lock.file_system().list_folder(lock.folder_handle());
  if (!names) return {};
  return std::move(*names);
}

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

void remove_leftover_temporaries(const VaultLock& lock, std::span<const std::string> names) {
  fs::FileSystem& files = lock.file_system();
  for (const std::string& name : names) {
    if (is_staged_name(name)) {
      (void)files.remove(lock.folder_handle(), name);
    } else if (is_export_journal_name(name)) {
      finish_leftover_export(files, lock.folder_handle(), name);
    }
  }
}

std::expected<void, std::string> tidy_vault_files(const VaultLock& lock,
                                                  std::span<const VaultMeta> records,
                                                  std::span<const std::string> names) {
  fs::FileSystem& files = lock.file_system();
  const fs::Handle folder = lock.folder_handle();
  // One pass over the records and one over the folder's names, without a call
  // per named file: a vault of many records costs no more per record than one
  // of a few.
  const NameSet named_files(records);
  for (const std::string& name : names) {
    if (!named_files.contains(name) && is_sealed_file_name(name)) {
      // Sealed by an import that never got its record, or left by a delete that
      // ended after removing the record.
      (void)files.remove(folder, name);
    }
  }
  return make_private(files, folder, index_file_name);
}

std::expected<void, std::string> make_private(fs::FileSystem& files, fs::Handle folder,
                                              const std::string& name) {
  auto info = files.info_at(folder, name, fs::Follow::no);
  if (!info || info->kind != fs::Kind::regular) {
    return {};  // reading the file reports what is wrong with it
  }
  if (!info->owned_by_me) return std::unexpected(foreign_vault_file_text + name);
  if ((info->mode & 07177) == 0) return {};
  auto file = fs::adopt(files, files.open_file(folder, name, fs::Access::read, fs::Follow::no));
  if (!file) return fs::text_of(file.error());
  if (auto tightened = files.set_mode(file->get(), 0600); !tightened) {
    return fs::text_of(tightened.error());
  }
  return {};
}

}  // namespace dervalon::vault

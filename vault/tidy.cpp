#include "vault/tidy.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vault/export_journal.hpp"
#include "vault/small_file.hpp"
#include "vault/staged_file.hpp"
#include "vault/store.hpp"

namespace dervalon::vault {

namespace {

// The mark's content: the identity of the index beside which it was made (its
// file number, which a rewrite by rename changes, with its length and
// modification time, which guard against a number used again), or a word for a
// vault without an index.
std::optional<std::string> index_identity(const VaultLock& lock) {
  auto index = lock.file_system().info_at(lock.folder_handle(), index_file_name, fs::Follow::no);
  if (!index) {
    if (index.error().kind == fs::ErrorKind::not_found) return std::string("no index");
    return std::nullopt;
  }
  return "index " + std::to_string(index->id.volume) + ":" + std::to_string(index->id.file) + " " +
         std::to_string(index->size) + " " + std::to_string(index->modified_ns);
}

// A mark is a line of text; anything longer is not one.
constexpr std::uint64_t max_mark_length = 256;

}  // namespace

bool marked_tidy(const VaultLock& lock) {
  auto mark = read_small_file(lock.file_system(), lock.folder_handle(), std::string(tidy_mark_name),
                              max_mark_length);
  if (!mark || !*mark || (*mark)->empty()) return false;
  const std::optional<std::string> index = index_identity(lock);
  return index && *index == **mark;
}

std::expected<void, std::string> remove_tidy_mark(const VaultLock& lock) {
  fs::FileSystem& files = lock.file_system();
  auto removed = files.remove(lock.folder_handle(), std::string(tidy_mark_name));
  if (!removed) {
    if (removed.error().kind == fs::ErrorKind::not_found) return {};
    return fs::text_of(removed.error());
  }
  if (auto flushed = files.flush_folder(lock.folder_handle()); !flushed) {
    return fs::text_of(flushed.error());
  }
  return {};
}

void set_tidy_mark(const VaultLock& lock) {
  const std::optional<std::string> index = index_identity(lock);
  if (!index) return;
  // Not flushed: lost to a power cut, the mark costs the next command a sweep.
  (void)write_small_file(lock.file_system(), lock.folder_handle(), std::string(tidy_mark_name),
                         *index, fs::Replace::yes, Durable::no);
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

bool remove_leftover_temporaries(const VaultLock& lock, std::span<const std::string> names,
                                 const LeftoverNotice& notice) {
  fs::FileSystem& files = lock.file_system();
  bool all_gone = true;
  for (const std::string& name : names) {
    if (is_staged_name(name)) {
      all_gone = files.remove(lock.folder_handle(), name).has_value() && all_gone;
    } else if (is_export_journal_name(name)) {
      all_gone = finish_leftover_export(files, lock.folder_handle(), name, notice) && all_gone;
    }
  }
  return all_gone;
}

bool remove_unnamed_sealed_files(const VaultLock& lock, std::span<const VaultMeta> records,
                                 std::span<const std::string> names) {
  fs::FileSystem& files = lock.file_system();
  const fs::Handle folder = lock.folder_handle();
  // One pass over the records and one over the folder's names, without a call
  // per named file: a vault of many records costs no more per record than one
  // of a few.
  std::unordered_set<std::string_view> named_files;
  named_files.reserve(records.size());
  for (const VaultMeta& record : records) named_files.insert(record.cipher_file);
  bool all_gone = true;
  for (const std::string& name : names) {
    if (is_sealed_file_name(name) && !named_files.contains(name)) {
      // Sealed by an import that never got its record, or left by a delete that
      // ended after removing the record.
      all_gone = files.remove(folder, name).has_value() && all_gone;
    }
  }
  return all_gone;
}

bool make_sealed_files_private(const VaultLock& lock, std::span<const std::string> names) {
  bool all_private = true;
  for (const std::string& name : names) {
    if (is_sealed_file_name(name)) {
      all_private =
          make_private(lock.file_system(), lock.folder_handle(), name).has_value() && all_private;
    }
  }
  return all_private;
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

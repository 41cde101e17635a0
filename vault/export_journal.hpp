// A note in the vault folder that names the hidden file an export is writing in
// its destination folder, so that a crash there cannot leave the document behind.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "vault/fs/file_system.hpp"

namespace dervalon::vault {

inline constexpr std::string_view export_journal_prefix = ".dervalon-export-";
inline constexpr std::string_view export_journal_suffix = ".pending";

// Called once for a leftover export whose hidden file cannot be removed now,
// since its folder cannot be reached (a drive taken away, the folder renamed):
// with the folder's path, where the decrypted document waits.
using LeftoverNotice = std::function<void(const std::string& folder)>;

// A note made (and flushed, with the vault folder's entry) before the hidden
// file exists. It names the file and records the identity of its folder, so
// that a later command can tell a folder that is away from a file that is
// gone. The note outlives the process that wrote it: it goes only by end(),
// once the hidden file has been renamed or removed, or by the sweep of a later
// command that removed the file.
class ExportJournal {
 public:
  [[nodiscard]] static std::expected<ExportJournal, std::string> begin(
      fs::FileSystem& file_system, fs::Handle vault_folder,
      const std::filesystem::path& hidden_file, const fs::FileId& hidden_file_folder);

  // Removes the note, once the hidden file has been renamed or removed; false
  // when it could not be removed (it then stays for the next sweep).
  [[nodiscard]] bool end();

 private:
  ExportJournal(fs::FileSystem& file_system, fs::Handle folder, std::string name)
      : m_fs(&file_system), m_folder(folder), m_name(std::move(name)) {}
  fs::FileSystem* m_fs;
  fs::Handle m_folder;  // not owned
  std::string m_name;
};

// True for the name of such a note.
[[nodiscard]] bool is_export_journal_name(std::string_view name);

// Removes the hidden file that the note `name` in the folder names, if it is
// still there, then the note itself; true when both are gone. The note stays
// while its file may exist: when the removal fails, and when the file's folder
// is not where the note says (missing, or another folder under its path), in
// which case `notice`, if given, is told once over the note's life.
[[nodiscard]] bool finish_leftover_export(fs::FileSystem& file_system, fs::Handle vault_folder,
                                          const std::string& name,
                                          const LeftoverNotice& notice = {});

}  // namespace dervalon::vault

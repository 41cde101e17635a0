// A note in the vault folder that names the hidden file an export is writing in
// its destination folder, so that a crash there cannot leave the document behind.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "vault/fs/file_system.hpp"

namespace dervalon::vault {

inline constexpr std::string_view export_journal_prefix = ".dervalon-export-";
inline constexpr std::string_view export_journal_suffix = ".pending";

// Written (and flushed) before the hidden file exists, removed when the object
// goes, that is after the hidden file has been renamed or removed. The next vault
// command removes the file that a leftover note names.
class ExportJournal {
 public:
  [[nodiscard]] static std::expected<ExportJournal, std::string> begin(
      fs::FileSystem& file_system, fs::Handle vault_folder,
      const std::filesystem::path& hidden_file);

  ExportJournal(ExportJournal&& other) noexcept;
  ExportJournal& operator=(ExportJournal&&) = delete;
  ExportJournal(const ExportJournal&) = delete;
  ExportJournal& operator=(const ExportJournal&) = delete;
  ~ExportJournal();

  // Removes the note now, once the hidden file has been renamed or removed;
  // false when it could not be removed (it then stays for the next sweep).
  [[nodiscard]] bool end();

 private:
  ExportJournal(fs::FileSystem& file_system, fs::Handle folder, fs::OpenHandle file,
                std::string name)
      : m_fs(&file_system), m_folder(folder), m_file(std::move(file)), m_name(std::move(name)) {}
  fs::FileSystem* m_fs;
  fs::Handle m_folder;  // not owned
  // Held open for the note's life: where the system removes a new file when its
  // last handle closes, the note then lasts exactly as long as the export's own
  // hidden file, which is made the same way.
  fs::OpenHandle m_file;
  std::string m_name;
};

// True for the name of such a note.
[[nodiscard]] bool is_export_journal_name(std::string_view name);

// Removes the hidden file that the note `name` in the folder names, if it is
// still there, then the note itself; true when both are gone.
[[nodiscard]] bool finish_leftover_export(fs::FileSystem& file_system, fs::Handle vault_folder,
                                          const std::string& name);

}  // namespace dervalon::vault

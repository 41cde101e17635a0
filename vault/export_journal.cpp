#include "vault/export_journal.hpp"

#include <charconv>
#include <optional>
#include <utility>

#include "base/paths.hpp"
#include "vault/small_file.hpp"
#include "vault/staged_file.hpp"

namespace dervalon::vault {
namespace {

// A note holds one absolute path and a folder's identity; anything longer is
// not one of ours.
constexpr std::size_t max_note_length = 8192;

// The note's fields follow the path, each after a NUL, which no path holds.
constexpr char field_separator = '\0';
constexpr std::string_view told_field = "told";

struct Note {
  std::filesystem::path hidden_file;
  // Absent in the notes of earlier versions, which held the path alone.
  std::optional<fs::FileId> folder;
  bool told = false;
};

std::string note_text(const std::filesystem::path& hidden_file,
                      const std::optional<fs::FileId>& folder, bool told) {
  std::string text = base::path_to_utf8(hidden_file);
  text += field_separator;
  if (folder) text += std::to_string(folder->volume) + ":" + std::to_string(folder->file);
  if (told) {
    text += field_separator;
    text += told_field;
  }
  return text;
}

std::optional<std::uint64_t> number_of(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<Note> parse_note(std::string_view text) {
  Note note;
  const std::size_t path_end = text.find(field_separator);
  note.hidden_file = base::path_from_utf8(std::string(text.substr(0, path_end)));
  if (path_end != std::string_view::npos) {
    std::string_view rest = text.substr(path_end + 1);
    const std::size_t id_end = rest.find(field_separator);
    const std::string_view id = rest.substr(0, id_end);
    if (!id.empty()) {
      const std::size_t colon = id.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      const auto volume = number_of(id.substr(0, colon));
      const auto file = number_of(id.substr(colon + 1));
      if (!volume || !file) return std::nullopt;
      note.folder = fs::FileId{*volume, *file};
    }
    if (id_end != std::string_view::npos) {
      if (rest.substr(id_end + 1) != told_field) return std::nullopt;
      note.told = true;
    }
  }
  // Only a hidden staged name is ever removed, whatever the note says.
  if (!note.hidden_file.is_absolute() ||
      !is_staged_name(base::path_to_utf8(note.hidden_file.filename()))) {
    return std::nullopt;
  }
  return note;
}

// Writes the note `name`, whole and durable before anything it names exists.
fs::Result<void> write_note(fs::FileSystem& files, fs::Handle vault_folder, const std::string& name,
                            std::string_view text, fs::Replace replace) {
  return write_small_file(files, vault_folder, name, text, replace, Durable::yes);
}

// The note, or nothing when it is not one of ours; a failure when it cannot
// be read now.
fs::Result<std::optional<Note>> read_note(fs::FileSystem& file_system, fs::Handle vault_folder,
                                          const std::string& name) {
  auto text = read_small_file(file_system, vault_folder, name, max_note_length);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::nullopt;
  return parse_note(**text);
}

// Whether the hidden file is gone: removed now, or not in its folder, which
// is there and is the folder the note names. A folder that cannot be opened,
// or that is another one under the same path, may be the file's folder away
// (a drive taken out, the folder moved): the file may still exist.
bool remove_noted_file(fs::FileSystem& files, const Note& note) {
  auto folder = fs::adopt(
      files, files.open_folder(fs::at_path, base::path_to_utf8(note.hidden_file.parent_path()),
                               fs::Follow::yes));
  if (!folder) return false;
  auto removed = files.remove(folder->get(), base::path_to_utf8(note.hidden_file.filename()));
  if (removed) return true;
  if (removed.error().kind != fs::ErrorKind::not_found) return false;
  if (!note.folder) return true;
  auto info = files.info(folder->get());
  return info && info->id == *note.folder;
}

}  // namespace

bool is_export_journal_name(std::string_view name) {
  if (!name.starts_with(export_journal_prefix) || !name.ends_with(export_journal_suffix)) {
    return false;
  }
  // The middle is the random part of a staged name.
  const std::string_view middle =
      name.substr(export_journal_prefix.size(),
                  name.size() - export_journal_prefix.size() - export_journal_suffix.size());
  return is_staged_name(std::string(staged_name_prefix) + std::string(middle) +
                        std::string(staged_name_suffix));
}

std::expected<ExportJournal, std::string> ExportJournal::begin(
    fs::FileSystem& file_system, fs::Handle vault_folder, const std::filesystem::path& hidden_file,
    const fs::FileId& hidden_file_folder) {
  auto staged = random_staged_name();
  if (!staged) return std::unexpected(staged.error());
  const std::string random =
      staged->substr(staged_name_prefix.size(),
                     staged->size() - staged_name_prefix.size() - staged_name_suffix.size());
  std::string name =
      std::string(export_journal_prefix) + random + std::string(export_journal_suffix);
  // Only an absolute path can be found again by a later command.
  std::error_code no_cwd;
  const std::filesystem::path path = std::filesystem::absolute(hidden_file, no_cwd);
  if (no_cwd) return std::unexpected(file_system.error_text(fs::ErrorKind::other));
  if (auto written = write_note(file_system, vault_folder, name,
                                note_text(path, hidden_file_folder, false), fs::Replace::no);
      !written) {
    return fs::text_of(written.error());
  }
  return ExportJournal(file_system, vault_folder, std::move(name));
}

bool ExportJournal::end() {
  if (m_name.empty()) return true;
  if (!m_fs->remove(m_folder, m_name)) return false;
  m_name.clear();
  return true;
}

bool finish_leftover_export(fs::FileSystem& file_system, fs::Handle vault_folder,
                            const std::string& name, const LeftoverNotice& notice) {
  auto read = read_note(file_system, vault_folder, name);
  if (!read) return read.error().kind == fs::ErrorKind::not_found;
  const std::optional<Note>& note = *read;
  if (note && !remove_noted_file(file_system, *note)) {
    if (!note->told) {
      // Told once: the note is rewritten to say so, and should that fail, the
      // next command tells again rather than never.
      (void)write_note(file_system, vault_folder, name,
                       note_text(note->hidden_file, note->folder, true), fs::Replace::yes);
      if (notice) notice(base::path_to_utf8(note->hidden_file.parent_path()));
    }
    return false;
  }
  return file_system.remove(vault_folder, name).has_value();
}

}  // namespace dervalon::vault

#include "vault/export_journal.hpp"

#include <optional>
#include <utility>

#include "base/paths.hpp"
#include "vault/staged_file.hpp"

namespace dervalon::vault {
namespace {

// A note holds one absolute path; anything longer is not one of ours.
constexpr std::size_t max_note_length = 8192;

fs::Result<void> write_all(fs::FileSystem& files, fs::Handle file, std::string_view text) {
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  while (!bytes.empty()) {
    auto written = files.write(file, bytes);
    if (!written) return std::unexpected(std::move(written.error()));
    bytes = bytes.subspan(*written);
  }
  return {};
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
    fs::FileSystem& file_system, fs::Handle vault_folder,
    const std::filesystem::path& hidden_file) {
  auto staged = random_staged_name();
  if (!staged) return std::unexpected(staged.error());
  const std::string random =
      staged->substr(staged_name_prefix.size(),
                     staged->size() - staged_name_prefix.size() - staged_name_suffix.size());
  std::string name =
      std::string(export_journal_prefix) + random + std::string(export_journal_suffix);
  auto file = fs::adopt(file_system, file_system.create_file(vault_folder, name));
  if (!file) return fs::text_of(file.error());
  const fs::Handle note = file->get();
  ExportJournal journal(file_system, vault_folder, std::move(*file), std::move(name));
  // Only an absolute path can be found again by a later command.
  std::error_code no_cwd;
  const std::string path = base::path_to_utf8(std::filesystem::absolute(hidden_file, no_cwd));
  if (no_cwd) return std::unexpected(file_system.error_text(fs::ErrorKind::other));
  if (auto written = write_all(file_system, note, path); !written) {
    return fs::text_of(written.error());
  }
  if (auto flushed = file_system.flush_file(note); !flushed) {
    return fs::text_of(flushed.error());
  }
  if (auto flushed = file_system.flush_folder(vault_folder); !flushed) {
    return fs::text_of(flushed.error());
  }
  return journal;
}

ExportJournal::ExportJournal(ExportJournal&& other) noexcept
    : m_fs(other.m_fs),
      m_folder(other.m_folder),
      m_file(std::move(other.m_file)),
      m_name(std::move(other.m_name)) {
  other.m_name.clear();
}

ExportJournal::~ExportJournal() { (void)end(); }

namespace {

// The hidden file that a note names, when the note is one of ours.
std::optional<std::filesystem::path> noted_file(fs::FileSystem& file_system,
                                                fs::Handle vault_folder, const std::string& name) {
  auto note = fs::adopt(
      file_system, file_system.open_file(vault_folder, name, fs::Access::read, fs::Follow::no));
  if (!note) return std::nullopt;
  auto info = file_system.info(note->get());
  if (!info || info->kind != fs::Kind::regular || info->size > max_note_length) return std::nullopt;
  std::string path(static_cast<std::size_t>(info->size), '\0');
  auto got = file_system.read_at(
      note->get(), 0, std::span(reinterpret_cast<std::uint8_t*>(path.data()), path.size()));
  if (!got || *got != path.size()) return std::nullopt;
  const std::filesystem::path hidden = base::path_from_utf8(path);
  // Only a hidden staged name is ever removed, whatever the note says.
  if (!hidden.is_absolute() || !is_staged_name(base::path_to_utf8(hidden.filename())))
    return std::nullopt;
  return hidden;
}

}  // namespace

bool finish_leftover_export(fs::FileSystem& file_system, fs::Handle vault_folder,
                            const std::string& name) {
  if (auto hidden = noted_file(file_system, vault_folder, name)) {
    // The note stays while its file does, so that a later sweep tries again.
    auto removed = file_system.remove(fs::at_path, hidden->string());
    if (!removed && removed.error().kind != fs::ErrorKind::not_found) return false;
  }
  return file_system.remove(vault_folder, name).has_value();
}

bool ExportJournal::end() {
  const std::string name = std::exchange(m_name, std::string());
  return name.empty() || m_fs->remove(m_folder, name).has_value();
}

}  // namespace dervalon::vault

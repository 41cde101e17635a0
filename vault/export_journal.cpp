#include "vault/export_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/error_text.hpp"
#include "base/file_descriptor.hpp"
#include "vault/staged_file.hpp"

namespace dervalon::vault {
namespace {

// A note holds one absolute path; anything longer is not one of ours.
constexpr std::size_t max_note_length = 8192;

std::expected<void, std::string> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(base::io_error_text(errno));
    }
    if (written == 0) return std::unexpected(base::io_error_text(ENOSPC));
    text.remove_prefix(static_cast<std::size_t>(written));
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
    int vault_folder_fd, const std::filesystem::path& hidden_file) {
  auto staged = random_staged_name();
  if (!staged) return std::unexpected(staged.error());
  const std::string random =
      staged->substr(staged_name_prefix.size(),
                     staged->size() - staged_name_prefix.size() - staged_name_suffix.size());
  std::string name =
      std::string(export_journal_prefix) + random + std::string(export_journal_suffix);
  const base::FileDescriptor fd(
      ::openat(vault_folder_fd, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(base::io_error_text(errno));
  ExportJournal journal(vault_folder_fd, std::move(name));
  // Only an absolute path can be found again by a later command.
  std::error_code no_cwd;
  const std::string path = std::filesystem::absolute(hidden_file, no_cwd).string();
  if (no_cwd) return std::unexpected(base::io_error_text(no_cwd.value()));
  if (auto written = write_all(fd.get(), path); !written) return std::unexpected(written.error());
  if (::fsync(fd.get()) != 0 || ::fsync(vault_folder_fd) != 0) {
    return std::unexpected(base::io_error_text(errno));
  }
  return journal;
}

ExportJournal::ExportJournal(ExportJournal&& other) noexcept
    : m_folder_fd(std::exchange(other.m_folder_fd, -1)), m_name(std::move(other.m_name)) {
  other.m_name.clear();
}

ExportJournal::~ExportJournal() {
  if (m_folder_fd >= 0 && !m_name.empty()) ::unlinkat(m_folder_fd, m_name.c_str(), 0);
}

void finish_leftover_export(int vault_folder_fd, const std::string& name) {
  const base::FileDescriptor fd(
      ::openat(vault_folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (fd.get() >= 0 && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uint64_t>(info.st_size) <= max_note_length) {
    std::string path(static_cast<std::size_t>(info.st_size), '\0');
    const ssize_t got = ::pread(fd.get(), path.data(), path.size(), 0);
    const std::filesystem::path hidden(path);
    // Only a hidden staged name is ever removed, whatever the note says.
    if (got == static_cast<ssize_t>(path.size()) && hidden.is_absolute() &&
        is_staged_name(hidden.filename().string())) {
      ::unlink(hidden.c_str());
    }
  }
  ::unlinkat(vault_folder_fd, name.c_str(), 0);
}

}  // namespace dervalon::vault

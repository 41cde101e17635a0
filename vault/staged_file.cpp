#include "vault/staged_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "base/error_text.hpp"
#include "base/hex.hpp"
#include "vault/secure_random.hpp"
#include "vault/step_hook.hpp"

namespace dervalon::vault {
namespace {

std::unexpected<std::string> last_error() { return std::unexpected(base::io_error_text(errno)); }

constexpr std::size_t random_hex_digits = 16;

// Tells `notice` the hidden name about to be taken, if anyone asked.
std::expected<void, std::string> announce(const HiddenNameNotice& notice,
                                          const std::filesystem::path& folder,
                                          const std::string& name) {
  if (!notice) return {};
  return notice(folder / name);
}

// Renames `from` to `to` in `folder_fd` unless `to` exists, in one step. A file
// system without RENAME_NOREPLACE gets a hard link instead, which fails the same
// way on a taken name, and then loses the old name (should that fail, a hidden
// name is left beside the file, which is complete either way).
std::expected<void, std::string> rename_without_replacing(int folder_fd, const std::string& from,
                                                          const std::string& to) {
  if (::renameat2(folder_fd, from.c_str(), folder_fd, to.c_str(), RENAME_NOREPLACE) == 0) {
    return {};
  }
  if (errno != EINVAL) return last_error();
  if (::linkat(folder_fd, from.c_str(), folder_fd, to.c_str(), 0) != 0) return last_error();
  ::unlinkat(folder_fd, from.c_str(), 0);
  return {};
}

}  // namespace

std::expected<std::string, std::string> random_staged_name() {
  std::array<std::uint8_t, random_hex_digits / 2> bytes{};
  if (auto filled = fill_secure_random(bytes); !filled) return std::unexpected(filled.error());
  return std::string(staged_name_prefix) + base::to_hex(bytes) + std::string(staged_name_suffix);
}

bool is_staged_name(std::string_view name) {
  if (name.size() != staged_name_prefix.size() + random_hex_digits + staged_name_suffix.size() ||
      !name.starts_with(staged_name_prefix) || !name.ends_with(staged_name_suffix)) {
    return false;
  }
  const std::string_view digits = name.substr(staged_name_prefix.size(), random_hex_digits);
  return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::optional<std::expected<StagedFile, std::string>> StagedFile::create_unnamed(
    const std::filesystem::path& folder, HiddenNameNotice notice) {
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return last_error();
  const int fd = ::openat(folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) return StagedFile(folder_fd, fd, {}, folder, std::move(notice));
  const int error = errno;
  ::close(folder_fd);
  if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) return std::nullopt;
  return std::unexpected(base::io_error_text(error));
}

std::expected<StagedFile, std::string> StagedFile::create(const std::filesystem::path& folder,
                                                          HiddenNameNotice notice) {
  if (auto unnamed = create_unnamed(folder, notice)) return std::move(*unnamed);
  // The file system has no unnamed files: use a hidden name instead.
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return last_error();
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto name = random_staged_name();
    if (!name) {
      ::close(folder_fd);
      return std::unexpected(name.error());
    }
    if (auto told = announce(notice, folder, *name); !told) {
      ::close(folder_fd);
      return std::unexpected(told.error());
    }
    const int named_fd =
        ::openat(folder_fd, name->c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (named_fd >= 0) {
      // A umask never widens the mode, but a folder's default ACL could.
      if (::fchmod(named_fd, 0600) != 0) {
        const int error = errno;
        ::close(named_fd);
        ::unlinkat(folder_fd, name->c_str(), 0);
        ::close(folder_fd);
        return std::unexpected(base::io_error_text(error));
      }
      return StagedFile(folder_fd, named_fd, std::move(*name), folder, std::move(notice));
    }
    if (errno != EEXIST) break;
  }
  const int error = errno;
  ::close(folder_fd);
  return std::unexpected(base::io_error_text(error));
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : m_folder_fd(std::exchange(other.m_folder_fd, -1)),
      m_fd(std::exchange(other.m_fd, -1)),
      m_temp_name(std::move(other.m_temp_name)),
      m_folder(std::move(other.m_folder)),
      m_notice(std::move(other.m_notice)),
      m_written(other.m_written),
      m_flush_started(other.m_flush_started) {
  other.m_temp_name.clear();
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() noexcept {
  if (m_fd >= 0) ::close(m_fd);
  if (!m_temp_name.empty() && m_folder_fd >= 0) ::unlinkat(m_folder_fd, m_temp_name.c_str(), 0);
  if (m_folder_fd >= 0) ::close(m_folder_fd);
  m_fd = -1;
  m_folder_fd = -1;
  m_temp_name.clear();
}

std::expected<void, std::string> StagedFile::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (written == 0) return std::unexpected(base::io_error_text(ENOSPC));
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    m_written += static_cast<std::uint64_t>(written);
  }
  start_write_back();
  return {};
}

void StagedFile::reserve_beyond_end(std::uint64_t bytes) noexcept {
  if (bytes == 0) return;
  ::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(m_written + bytes));
}

void StagedFile::start_write_back() noexcept {
  // Large files are handed to the disk while they are being written, so that the
  // flush before commit() finds little left to do, and the dirty pages of the
  // window before that are waited for, so they never pile up in memory.
  if (m_written - m_flush_started < write_back_window) return;
  const auto start = static_cast<off64_t>(m_flush_started);
  const auto length = static_cast<off64_t>(m_written - m_flush_started);
  ::sync_file_range(m_fd, start, length, SYNC_FILE_RANGE_WRITE);
  if (m_flush_started >= write_back_window) {
    const auto previous = static_cast<off64_t>(m_flush_started - write_back_window);
    ::sync_file_range(
        m_fd, previous, static_cast<off64_t>(write_back_window),
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  }
  m_flush_started = m_written;
}

std::expected<void, std::string> StagedFile::commit(const std::string& name, mode_t mode,
                                                    Replace replace) {
  if (::fsync(m_fd) != 0) return last_error();
  if (m_temp_name.empty()) {
    // An unnamed file gets a hidden name first, since linking cannot replace a file.
    auto temp_name = random_staged_name();
    if (!temp_name) return std::unexpected(temp_name.error());
    if (auto told = announce(m_notice, m_folder, *temp_name); !told) return told;
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    if (::linkat(AT_FDCWD, self.c_str(), m_folder_fd, temp_name->c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return last_error();
    }
    m_temp_name = std::move(*temp_name);
    detail::reached_step("staged-linked");
  }
  if (replace == Replace::yes) {
    if (::renameat(m_folder_fd, m_temp_name.c_str(), m_folder_fd, name.c_str()) != 0) {
      return last_error();
    }
  } else if (auto placed = rename_without_replacing(m_folder_fd, m_temp_name, name); !placed) {
    return placed;
  }
  m_temp_name.clear();
  // The file is in place from here on. Its final mode and the flush of the
  // folder's entry are done as well as the system allows; a failure leaves the
  // file complete, readable by this user alone at worst.
  if ((mode & 07777) != 0600) ::fchmod(m_fd, mode);
  ::fsync(m_folder_fd);
  discard();
  return {};
}

}  // namespace dervalon::vault

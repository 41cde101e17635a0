#include "vault/staged_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "vault/io_error.hpp"
#include "vault/secure_random.hpp"

namespace dervalon::vault {
namespace {

std::unexpected<std::string> last_error() { return std::unexpected(io_error_text(errno)); }

// A hidden name that no other file in the folder is likely to have.
std::expected<std::string, std::string> random_temp_name() {
  std::array<std::uint8_t, 8> bytes{};
  if (auto filled = fill_secure_random(bytes); !filled) return std::unexpected(filled.error());
  constexpr char hex[] = "0123456789abcdef";
  std::string name = ".dervalon-";
  for (const std::uint8_t byte : bytes) {
    name.push_back(hex[byte >> 4]);
    name.push_back(hex[byte & 0x0F]);
  }
  return name + ".tmp";
}

}  // namespace

std::expected<StagedFile, std::string> StagedFile::create(const std::filesystem::path& folder) {
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return last_error();
  const int fd = ::openat(folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) return StagedFile(folder_fd, fd, {});
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    const int error = errno;
    ::close(folder_fd);
    return std::unexpected(io_error_text(error));
  }
  // The file system has no unnamed files: use a hidden name instead.
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto name = random_temp_name();
    if (!name) {
      ::close(folder_fd);
      return std::unexpected(name.error());
    }
    const int named_fd =
        ::openat(folder_fd, name->c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (named_fd >= 0) return StagedFile(folder_fd, named_fd, std::move(*name));
    if (errno != EEXIST) break;
  }
  const int error = errno;
  ::close(folder_fd);
  return std::unexpected(io_error_text(error));
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : m_folder_fd(std::exchange(other.m_folder_fd, -1)),
      m_fd(std::exchange(other.m_fd, -1)),
      m_temp_name(std::move(other.m_temp_name)) {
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
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    m_written += static_cast<std::uint64_t>(written);
  }
  start_write_back();
  return {};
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
    ::sync_file_range(m_fd, previous, static_cast<off64_t>(write_back_window),
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                          SYNC_FILE_RANGE_WAIT_AFTER);
  }
  m_flush_started = m_written;
}

std::expected<void, std::string> StagedFile::commit(const std::string& name, mode_t mode) {
  if (::fchmod(m_fd, mode) != 0 || ::fsync(m_fd) != 0) return last_error();
  if (m_temp_name.empty()) {
    // An unnamed file gets a hidden name first, since linking cannot replace a file.
    auto temp_name = random_temp_name();
    if (!temp_name) return std::unexpected(temp_name.error());
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    if (::linkat(AT_FDCWD, self.c_str(), m_folder_fd, temp_name->c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return last_error();
    }
    m_temp_name = std::move(*temp_name);
  }
  if (::renameat(m_folder_fd, m_temp_name.c_str(), m_folder_fd, name.c_str()) != 0) {
    return last_error();
  }
  m_temp_name.clear();
  const bool synced = ::fsync(m_folder_fd) == 0;
  const int error = errno;
  discard();
  if (!synced) return std::unexpected(io_error_text(error));
  return {};
}

std::expected<void, std::string> sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  const bool synced = ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!synced) return std::unexpected(io_error_text(error));
  return {};
}

}  // namespace dervalon::vault

// A file that is written out of sight and appears under its name only when complete.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace dervalon::vault {

// Writes a new file in `folder` without a visible name (O_TMPFILE; where the file
// system lacks it, under a hidden random name readable only by this user). commit()
// flushes it to disk and renames it over `name` in one step, so readers see either
// the old file or the complete new one. A staged file that is never committed
// leaves nothing behind.
class StagedFile {
 public:
  [[nodiscard]] static std::expected<StagedFile, std::string> create(
      const std::filesystem::path& folder);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  [[nodiscard]] std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);

  // The open file, for writers that place bytes themselves; commit() still
  // flushes it and gives it its name.
  [[nodiscard]] int descriptor() const { return m_fd; }

  // Gives the file its final name, replacing any file of that name, with the
  // permission bits `mode`.
  [[nodiscard]] std::expected<void, std::string> commit(const std::string& name, mode_t mode);

 private:
  StagedFile(int folder_fd, int fd, std::string temp_name)
      : m_folder_fd(folder_fd), m_fd(fd), m_temp_name(std::move(temp_name)) {}
  void discard() noexcept;
  void start_write_back() noexcept;

  static constexpr std::uint64_t write_back_window = std::uint64_t{8} << 20;

  int m_folder_fd = -1;
  int m_fd = -1;
  std::string m_temp_name;  // empty while the file has no name
  std::uint64_t m_written = 0;
  std::uint64_t m_flush_started = 0;  // bytes whose write-back has been started
};

// Flushes a folder's entries (after a rename into it) to disk.
[[nodiscard]] std::expected<void, std::string> sync_folder(const std::filesystem::path& folder);

}  // namespace dervalon::vault

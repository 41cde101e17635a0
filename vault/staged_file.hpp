// A file that is written out of sight and appears under its name only when complete.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "vault/fs/file_system.hpp"

namespace dervalon::vault {

// Prefix and suffix of the hidden names that staged files take while they are
// written or just before they are renamed. Whatever a crash leaves under such a
// name in the vault folder is removed by the next vault command.
inline constexpr std::string_view staged_name_prefix = ".dervalon-";
inline constexpr std::string_view staged_name_suffix = ".tmp";

// Whether commit() may replace an entry that already has the file's name.
using fs::Replace;

// Called with the full path of the hidden name a staged file is about to take,
// and the identity of the folder it is taken in, before the name exists; a
// failure stops the file from taking it.
using HiddenNameNotice = std::function<std::expected<void, std::string>(
    const std::filesystem::path& hidden_file, const fs::FileId& folder)>;

// Writes a new file in `folder` without a visible name (an unnamed file; where the
// file system lacks them, under a hidden random name readable only by this user).
// commit() flushes it to disk and renames it over `name` in one step, so readers
// see either the old file or the complete new one. A staged file that is never
// committed leaves nothing behind unless the process dies first.
class StagedFile {
 public:
  [[nodiscard]] static fs::Result<StagedFile> create(fs::FileSystem& file_system,
                                                     const std::filesystem::path& folder,
                                                     HiddenNameNotice notice = {});
  // Only an unnamed file; nothing when the file system cannot make one.
  [[nodiscard]] static std::optional<fs::Result<StagedFile>> create_unnamed(
      fs::FileSystem& file_system, const std::filesystem::path& folder,
      HiddenNameNotice notice = {});

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  [[nodiscard]] fs::Result<void> write(std::span<const std::uint8_t> bytes);

  // Keeps up to `bytes` of disk space allocated to the file beyond its end, which
  // a later writer on a full disk can free. Best effort: nothing is reported.
  void reserve_beyond_end(std::uint64_t bytes) noexcept;

  // Flushes the file's bytes, then gives it the permission bits `mode` (until
  // now it was readable by this user alone) and flushes that too, and gives it
  // its final name. With Replace::yes an
  // entry of that name is replaced; with Replace::no it stays, and the commit fails with an error
  // of kind `exists`, decided by the system in the same step as the rename. Once the rename has
  // been made the commit counts as done: a failure to flush the folder's entry afterwards is not
  // reported, since the file is in place, and neither is a hidden name that the rename left
  // beside the new one and that could not be removed (see hidden_name_left()).
  [[nodiscard]] fs::Result<void> commit(const std::string& name, std::uint32_t mode,
                                        Replace replace = Replace::yes);

  // Closes the file and removes its hidden name, if it has one; true when no
  // name of it is left but a committed one. Called by the destructor too.
  bool discard() noexcept;

  // True while a hidden name of the file may still exist: before discard(), or
  // after a discard() or commit() that could not remove it.
  [[nodiscard]] bool hidden_name_left() const { return !m_temp_name.empty(); }

 private:
  StagedFile(fs::FileSystem& file_system, fs::OpenHandle folder, fs::OpenHandle file,
             std::string temp_name, std::filesystem::path folder_path, HiddenNameNotice notice)
      : m_fs(&file_system),
        m_folder(std::move(folder)),
        m_file(std::move(file)),
        m_temp_name(std::move(temp_name)),
        m_folder_path(std::move(folder_path)),
        m_notice(std::move(notice)) {}
  void start_write_back() noexcept;
  [[nodiscard]] std::expected<void, std::string> announce(const std::string& name);
  // True when `name` in the folder is this file (a rename took effect).
  [[nodiscard]] bool took_name(const std::string& name);

  static constexpr std::uint64_t write_back_window = std::uint64_t{8} << 20;

  fs::FileSystem* m_fs;
  fs::OpenHandle m_folder;
  fs::OpenHandle m_file;
  std::string m_temp_name;  // empty while the file has no name
  std::filesystem::path m_folder_path;
  HiddenNameNotice m_notice;
  std::uint64_t m_written = 0;
  std::uint64_t m_flush_started = 0;  // bytes whose write-back has been started
};

// A hidden random name with the staged prefix and suffix.
[[nodiscard]] std::expected<std::string, std::string> random_staged_name();

// True for a name that random_staged_name() could have given.
[[nodiscard]] bool is_staged_name(std::string_view name);

}  // namespace dervalon::vault

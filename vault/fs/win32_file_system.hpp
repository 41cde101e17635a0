// The file system seam on Windows.
#pragma once

#include "vault/fs/file_system.hpp"

namespace dervalon::vault::fs {

// A Handle points at the system's handle and the absolute path it was opened by (names
// are joined to it: Windows has no openat). Paths are UTF-16 at the calls, absolute and
// "\\?\"-prefixed, so long paths work. Staged files are delete-on-close until their
// rename, renames are MoveFileExW with write-through, the lock is LockFileEx on the file
// "{folder}.lock" beside the folder (folders take no byte-range locks), the owner is
// compared with this user's SID, and error texts are the system's messages with the Win32
// error code.
class Win32FileSystem final : public FileSystem {
 public:
  Result<Handle> open_folder(Handle at, const std::string& name, Follow follow) override;
  Result<void> create_folder(Handle at, const std::string& name) override;
  Result<std::vector<std::string>> list_folder(Handle folder) override;
  Result<void> flush_folder(Handle folder) override;
  Result<bool> try_lock(Handle folder) override;
  Result<Handle> open_file(Handle at, const std::string& name, Access access,
                           Follow follow) override;
  Result<Handle> create_file(Handle folder, const std::string& name) override;
  Result<Handle> create_unnamed(Handle folder) override;
  Result<void> link_unnamed(Handle file, Handle folder, const std::string& name) override;
  Result<void> rename(Handle file, Handle folder, const std::string& from, const std::string& to,
                      Replace replace) override;
  Result<void> remove(Handle at, const std::string& name) override;
  Result<FileInfo> info(Handle file) override;
  Result<FileInfo> info_at(Handle at, const std::string& name, Follow follow) override;
  Result<std::size_t> read_at(Handle file, std::uint64_t offset,
                              std::span<std::uint8_t> out) override;
  Result<std::size_t> write(Handle file, std::span<const std::uint8_t> bytes) override;
  Result<void> flush_file(Handle file) override;
  Result<void> set_mode(Handle file, std::uint32_t mode) override;
  Result<void> set_size(Handle file, std::uint64_t size) override;
  Result<void> reserve(Handle file, std::uint64_t bytes) override;
  Result<void> write_back(Handle file, std::uint64_t offset, std::uint64_t length,
                          bool wait) override;
  void close(Handle handle) noexcept override;
  std::uint32_t new_file_mode() override;
  std::string error_text(ErrorKind kind) override;
};

}  // namespace dervalon::vault::fs

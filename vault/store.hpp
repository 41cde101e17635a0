// The vault folder and its index file.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/paths.hpp"
#include "vault/app_dirs.hpp"
#include "vault/fs/file_system.hpp"
#include "vault/meta.hpp"

namespace dervalon::vault {

inline constexpr const char* vault_folder_name = "local-vault";
inline constexpr const char* index_file_name = "index.json";

inline constexpr const char* foreign_vault_folder_text = "Kasa klasörü başka bir kullanıcıya ait: ";
inline constexpr const char* foreign_vault_file_text = "Kasa dosyası başka bir kullanıcıya ait: ";
inline constexpr const char* irregular_vault_file_text = "Kasa dosyası normal bir dosya değil: ";

// The vault folder "{data dir}/local-vault", created (mode 0700, parents too) when
// missing. Fails with "unknown path" or the I/O error's text.
[[nodiscard]] std::expected<std::filesystem::path, std::string> vault_dir(const AppDirs& dirs);

// The records of index.json in stored order; an empty list only when there is
// no index file at all. Any other failure to reach the file (an I/O error, a
// symbolic link, a file that is not a regular file) fails, with the I/O error's
// text or irregular_vault_file_text, as do "stream did not contain valid UTF-8"
// and the JSON reader's description.
[[nodiscard]] std::expected<std::vector<VaultMeta>, std::string> load_index(const AppDirs& dirs);

// Replaces index.json with `records`, atomically: a crash or a full disk leaves
// either the old index or the new one, never a mix. The new file keeps some disk
// space allocated beyond its end (its length and bytes are unchanged), which
// release_index_reserve() gives back when a later save finds the disk full.
[[nodiscard]] std::expected<void, std::string> save_index(const AppDirs& dirs,
                                                          std::span<const VaultMeta> records);

// save_index() with the kind of a failure of the file system kept, for callers
// that decide on it (a failure of vault_dir() has the kind `other`).
[[nodiscard]] fs::Result<void> write_index(const AppDirs& dirs, std::span<const VaultMeta> records);

// Frees the space that the current index keeps beyond its end, without changing
// its content. Best effort.
void release_index_reserve(fs::FileSystem& files, const std::filesystem::path& folder);

// Opens `name` in `folder` for reading without following a symbolic link and
// without blocking on a FIFO or device, and accepts a regular file only. A
// folder gives the I/O error's text for EISDIR, any other kind of file
// irregular_vault_file_text followed by the name.
[[nodiscard]] fs::Result<fs::OpenHandle> open_regular_file(fs::FileSystem& files,
                                                           const std::filesystem::path& folder,
                                                           const std::string& name);

// "unix:{whole seconds since 1970-01-01 UTC}", or "unix:0" for a clock before that.
[[nodiscard]] std::string unix_stamp();

using base::join_file_name;  // base/paths.hpp: "/" or, on Windows, "\"

// True when `text` holds a NUL byte, which no path on this system can.
[[nodiscard]] inline bool has_nul(const std::string& text) {
  return text.find('\0') != std::string::npos;
}

using base::is_bare_file_name;  // base/paths.hpp

}  // namespace dervalon::vault

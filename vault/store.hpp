// The vault folder and its index file.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "vault/app_dirs.hpp"
#include "vault/meta.hpp"

namespace dervalon::vault {

inline constexpr const char* vault_folder_name = "local-vault";
inline constexpr const char* index_file_name = "index.json";

// The vault folder "{data dir}/local-vault", created (mode 0700, parents too) when
// missing. Fails with "unknown path" or the I/O error's text.
[[nodiscard]] std::expected<std::filesystem::path, std::string> vault_dir(const AppDirs& dirs);

// The records of index.json in stored order; an empty list when there is no
// index file. Fails with the I/O error's text, "stream did not contain valid
// UTF-8" or the JSON reader's description.
[[nodiscard]] std::expected<std::vector<VaultMeta>, std::string> load_index(const AppDirs& dirs);

// Replaces index.json with `records`, atomically: a crash or a full disk leaves
// either the old index or the new one, never a mix.
[[nodiscard]] std::expected<void, std::string> save_index(const AppDirs& dirs,
                                                          std::span<const VaultMeta> records);

// "unix:{whole seconds since 1970-01-01 UTC}", or "unix:0" for a clock before that.
[[nodiscard]] std::string unix_stamp();

// Joins a file name to a folder with exactly one "/" between them.
[[nodiscard]] std::string join_file_name(const std::string& folder, const std::string& name);

// True when `name` names an entry directly inside a folder: not empty, not "." or
// "..", without "/" and without NUL.
[[nodiscard]] bool is_bare_file_name(const std::string& name);

}  // namespace dervalon::vault

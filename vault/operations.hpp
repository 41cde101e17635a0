// The four vault commands: list, import, export and delete.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "vault/app_dirs.hpp"
#include "vault/meta.hpp"

namespace dervalon::vault {

// The records, newest first: sorted by `created_at` compared as text, greatest
// first, keeping the stored order of equal stamps.
[[nodiscard]] std::expected<std::vector<VaultMeta>, std::string> vault_list(const AppDirs& dirs);

// Encrypts the file at `path` into the vault and returns its new record.
[[nodiscard]] std::expected<VaultMeta, std::string> vault_import_file(const AppDirs& dirs,
                                                                      const std::string& path,
                                                                      std::string_view passphrase);

// Decrypts the first record with `id` into `destination_dir` under its stored
// name and returns the path written. Nothing appears in the folder unless the
// tag matched; a file of the same name is replaced only then.
[[nodiscard]] std::expected<std::string, std::string> vault_export_file(
    const AppDirs& dirs, const std::string& id, std::string_view passphrase,
    const std::string& destination_dir);

// Removes every record with `id` and the first one's sealed file. An unknown id
// is not an error; the index is written in every case.
[[nodiscard]] std::expected<void, std::string> vault_delete(const AppDirs& dirs,
                                                            const std::string& id);

}  // namespace dervalon::vault

// Puts back in order what an interrupted vault command left in the vault folder.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault/meta.hpp"
#include "vault/vault_lock.hpp"

namespace dervalon::vault {

// The names in the locked folder, read once per command for the two sweeps
// below; none when the folder cannot be read.
[[nodiscard]] std::vector<std::string> vault_folder_names(const VaultLock& lock);

// Removes, holding the lock, of the folder's `names`: hidden staged files; the
// hidden files in other folders that leftover export notes name, and the notes.
// Safe whatever the index holds.
void remove_leftover_temporaries(const VaultLock& lock, std::span<const std::string> names);

// With the records just loaded and the folder's `names` (read under the same
// lock, before or after the leftover temporaries went): removes every
// "{uuid}.vault" file that no record names, and makes the index private (see
// make_private()). A failed removal is left for the next command. Takes time
// linear in the records and the names, with no call per named file: a sealed
// file is checked when a command opens it.
[[nodiscard]] std::expected<void, std::string> tidy_vault_files(const VaultLock& lock,
                                                                std::span<const VaultMeta> records,
                                                                std::span<const std::string> names);

// Gives the regular file `name` in the vault folder mode 0600 again when others
// may read it; refuses one that is not ours with foreign_vault_file_text and the
// name. Anything but a regular file is left for its reader to report.
[[nodiscard]] std::expected<void, std::string> make_private(fs::FileSystem& files,
                                                            fs::Handle folder,
                                                            const std::string& name);

// True for "{8}-{4}-{4}-{4}-{12}.vault" in lower-case hexadecimal: the only names
// of sealed files the vault makes.
[[nodiscard]] bool is_sealed_file_name(std::string_view name);

}  // namespace dervalon::vault

// Puts back in order what an interrupted vault command left in the vault folder.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "vault/meta.hpp"
#include "vault/vault_lock.hpp"

namespace dervalon::vault {

// Removes, holding the lock: hidden staged files; the hidden files in other
// folders that leftover export notes name, and the notes. Safe whatever the
// index holds.
void remove_leftover_temporaries(const VaultLock& lock);

// With the records just loaded: removes every "{uuid}.vault" file that no record
// names, and gives the index and the named sealed files mode 0600 again when
// others may read them. A file that is not ours is refused with
// foreign_vault_file_text; a failed removal is left for the next command.
[[nodiscard]] std::expected<void, std::string> tidy_vault_files(const VaultLock& lock,
                                                                std::span<const VaultMeta> records);

// True for "{8}-{4}-{4}-{4}-{12}.vault" in lower-case hexadecimal: the only names
// of sealed files the vault makes.
[[nodiscard]] bool is_sealed_file_name(std::string_view name);

}  // namespace dervalon::vault

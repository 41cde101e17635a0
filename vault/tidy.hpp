// Puts back in order what an interrupted vault command left in the vault folder.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault/export_journal.hpp"
#include "vault/meta.hpp"
#include "vault/vault_lock.hpp"

namespace dervalon::vault {

// The empty file whose presence says that the vault folder holds nothing an
// interrupted command left: the last command that changed anything ended
// cleanly. While it is there, a command need not read the whole folder.
inline constexpr std::string_view tidy_mark_name = ".dervalon-tidy";

// True when the mark is there and was made beside the index as it is now: the
// mark records the index file's identity (its file number on its volume, its
// length and modification time), which every rewrite of the index by a rename changes, so a
// program that does not know the mark and rewrites the index leaves it void.
[[nodiscard]] bool marked_tidy(const VaultLock& lock);

// Removes the mark, before a command changes the vault or leaves a hidden file
// anywhere, and flushes the folder's entry, so that no entry the command makes
// afterwards can outlast the removal on disk. Without the mark the next command
// sweeps the folder, whatever survives a crash.
[[nodiscard]] std::expected<void, std::string> remove_tidy_mark(const VaultLock& lock);

// Sets the mark once a command has left nothing behind. It is not flushed: lost
// to a power cut, it costs the next command a sweep.
void set_tidy_mark(const VaultLock& lock);

// Removes, holding the lock, of the folder's `names`: hidden staged files; the
// hidden files in other folders that leftover export notes name, and the notes
// (see finish_leftover_export, which tells `notice` of a file it cannot reach).
// Safe whatever the index holds. True when nothing of that kind is left.
[[nodiscard]] bool remove_leftover_temporaries(const VaultLock& lock,
                                               std::span<const std::string> names,
                                               const LeftoverNotice& notice = {});

// Makes each sealed file among the folder's `names` private (see make_private);
// for a folder that was found open to others. True when all of them are.
[[nodiscard]] bool make_sealed_files_private(const VaultLock& lock,
                                             std::span<const std::string> names);

// With the records just loaded and the folder's `names` (read under the same
// lock, before or after the leftover temporaries went): removes every
// "{uuid}.vault" file that no record names. True when all of them went; a
// failed removal is left for the next sweep. Takes time linear in the records
// and the names, with no call per named file: a sealed file is checked when a
// command opens it.
[[nodiscard]] bool remove_unnamed_sealed_files(const VaultLock& lock,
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

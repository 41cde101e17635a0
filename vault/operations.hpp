// The four vault commands: list, import, export and delete.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "vault/app_dirs.hpp"
#include "vault/meta.hpp"
#include "vault/work_control.hpp"

namespace dervalon::vault {

// The failure of an export whose destination already holds an entry of the
// document's name and whose call did not ask to replace it. Callers recognise the
// case by this exact text.
inline constexpr const char* export_target_exists_text =
    "Hedef klasörde aynı adlı bir dosya zaten var";

// Every command first takes the vault lock and, unless the last command that
// changed the vault ended cleanly, removes what an interrupted one left; a
// decrypted file it cannot reach is reported to `control.leftover_waiting`.

// The sentence that tells the user of such a file, waiting in `folder`.
[[nodiscard]] std::string leftover_waiting_text(const std::string& folder);

// What an export does when the destination already holds the document's name.
enum class ExistingFile { refuse, replace };

// The records, newest first: sorted by `created_at` compared as text, greatest
// first; equal stamps by `name`, then by `id` (both byte for byte, smaller
// first), so the order never depends on how the index happens to be stored.
[[nodiscard]] std::expected<std::vector<VaultMeta>, std::string> vault_list(
    const AppDirs& dirs, const WorkControl& control = {});

// Encrypts the file at `path` into the vault and returns its new record. The
// file is read through one open handle; when it changed while it was read (its
// length, content or metadata time, or the number of bytes read against its
// length at the start), the import fails with "Dosya okunurken değişti: {name}"
// and leaves nothing, as a cancel does. `control` receives the progress and may
// cancel; a cancelled import leaves neither a record nor a sealed file.
[[nodiscard]] std::expected<VaultMeta, std::string> vault_import_file(
    const AppDirs& dirs, const std::string& path, std::string_view passphrase,
    const WorkControl& control = {});

// Decrypts the first record with `id` into `destination_dir` under its stored
// name made safe for this system (export_file_name) and returns the path written. Nothing appears
// in the folder unless the tag matched. When the name is taken (by a file, a folder or a link, even
// a dangling one), `refuse` fails with export_target_exists_text before anything is decrypted, and
// again at the final rename should the name appear meanwhile; `replace` swaps the file for the new
// one in one rename, only once the tag has matched. `control` as for import: a cancelled export
// leaves the folder as it was.
[[nodiscard]] std::expected<std::string, std::string> vault_export_file(
    const AppDirs& dirs, const std::string& id, std::string_view passphrase,
    const std::string& destination_dir, ExistingFile existing = ExistingFile::refuse,
    const WorkControl& control = {});

// Removes every record with `id` and the first one's sealed file. An unknown id
// is not an error; the index is written in every case.
[[nodiscard]] std::expected<void, std::string> vault_delete(const AppDirs& dirs,
                                                            const std::string& id,
                                                            const WorkControl& control = {});

}  // namespace dervalon::vault

/*
 * Holds the help texts of the host commands in one compile-time table and gives access to it,
 * either whole or by name. Both accessors refer to the same static array, so nothing is allocated
 * or copied, and what they return stays valid until the program ends. There is nothing to set up
 * first, because the array is a constant expression.
 */
#include "commands/command_docs.hpp"

#include <algorithm>
#include <array>

namespace dervalon::commands {
namespace {

// The count is part of the type: an eighth row without raising it fails to compile, while a count
// that is too high leaves empty rows at the end, which an empty name would then match. The last
// value of a row follows what the command touches, not its name: open_vault_window has false
// because it only shows a window.
constexpr std::array<CommandDoc, 7> docs = {{
    {"vault_list", "list the documents in the vault",
     "Lists the documents stored in the vault, newest first. Nothing is decrypted and no "
     "passphrase is needed.",
     "none",
     "an array of document records: id, name, size, created_at, salt, iv, sha256, cipher_file",
     true},
    {"vault_import_file", "encrypt a file into the vault",
     "Reads a file, encrypts it with AES-256-GCM under a key derived from the passphrase and "
     "stores it in the vault under a new id. The file itself is left as it is.",
     "\"path\": the file to import (absolute path)\n"
     "\"passphrase\": the document's passphrase (at least 10 characters), never stored",
     "the new document's record", true},
    {"vault_export_file", "decrypt a document into a folder",
     "Decrypts a stored document with its passphrase and writes it into a folder under its "
     "stored name. The file gets its name only once the whole document has been checked, so a "
     "wrong passphrase or a damaged document leaves the folder as it was.",
     "\"id\": the document's id (from vault_list)\n"
     "\"passphrase\": the passphrase the document was imported with\n"
     "\"destinationDir\": the folder to write the document into, under its own name\n"
     "\"overwrite\": true to replace a file of the same name in that folder; when false or "
     "absent, an existing file makes the export fail and stays as it is",
     "the path of the written file", true},
    {"vault_delete", "remove a document from the vault",
     "Removes a document and its sealed file from the vault. An id the vault does not hold is "
     "not an error.",
     "\"id\": the document's id", "null", true},
    {"local_ai_status", "report whether a local AI service answers here",
     "Asks the local AI service (DERVALON_LOCAL_AI_URL, by default http://127.0.0.1:11434) for "
     "its models, waiting at most 2 seconds, and reports whether it answered and which model "
     "DERVALON_LOCAL_AI_MODEL names. It always succeeds; a service that does not answer is "
     "reported in the reply.",
     "none", "an object: online, base_url, model, error", false},
    {"open_vault_window", "show the vault window (desktop program only)",
     "Shows the desktop program's vault window, creating it when it is closed.", "none", "null",
     false},
    {"open_workspace_window", "show the workspace window (desktop program only)",
     "Shows the desktop program's workspace window, creating it when it is closed.", "none", "null",
     false},
}};

}  // namespace

std::span<const CommandDoc> command_docs() noexcept { return docs; }

// Compares whole names, case included, row by row: "vault_delete" gives the fourth row, while
// "Vault_Delete" or an empty name runs to the end and gives nullptr.
const CommandDoc* find_command_doc(std::string_view name) noexcept {
  const auto* found =
      std::ranges::find_if(docs, [&](const CommandDoc& doc) { return doc.name == name; });
  return found == docs.end() ? nullptr : found;
}

}  // namespace dervalon::commands

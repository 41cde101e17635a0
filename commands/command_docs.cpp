#include "commands/command_docs.hpp"

#include <algorithm>
#include <array>

namespace dervalon::commands {
namespace {

constexpr std::array<CommandDoc, 7> docs = {{
    {"vault_list", "list the documents in the vault", "none",
     "an array of document records: id, name, size, created_at, salt, iv, sha256,\n"
     "cipher_file"},
    {"vault_import_file", "encrypt a file into the vault",
     "\"path\": the file to import (absolute path)\n"
     "\"passphrase\": the document's passphrase (at least 10 characters), never stored",
     "the new document's record"},
    {"vault_export_file", "decrypt a document into a folder",
     "\"id\": the document's id (from vault_list)\n"
     "\"passphrase\": the passphrase the document was imported with\n"
     "\"destinationDir\": the folder to write the document into, under its own name\n"
     "\"overwrite\": true to replace a file of the same name in that folder; when\n"
     "  false or absent, an existing file makes the export fail and stays as it is",
     "the path of the written file"},
    {"vault_delete", "remove a document from the vault", "\"id\": the document's id", "null"},
    {"local_ai_status", "report whether a local AI service answers on this computer", "none",
     "an object: online, base_url, model, error"},
    {"open_vault_window", "show the vault window (desktop program only)", "none", "null"},
    {"open_workspace_window", "show the workspace window (desktop program only)", "none", "null"},
}};

}  // namespace

std::span<const CommandDoc> command_docs() noexcept { return docs; }

const CommandDoc* find_command_doc(std::string_view name) noexcept {
  const auto* found =
      std::ranges::find_if(docs, [&](const CommandDoc& doc) { return doc.name == name; });
  return found == docs.end() ? nullptr : found;
}

}  // namespace dervalon::commands

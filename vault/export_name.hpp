// The file name an exported document takes in its destination folder.
#pragma once

#include <string>
#include <string_view>

namespace dervalon::vault {

// The name of a document whose own name cannot be used: "Belge".
inline constexpr std::string_view fallback_document_name = "Belge";

// The naming rules of a destination's file system.
enum class NameRules {
  posix,    // Linux: any name of at most 255 bytes
  windows,  // Windows: no device names, reserved characters or trailing dots and spaces
};

// The name an exported document takes in its destination folder, made from its stored
// name (a bare name in UTF-8; a vault made on Linux can hold names Windows refuses).
// Under both rules:
// - the bidirectional formatting characters are dropped, so that no name can show its
//   extension in the wrong place; "/" and NUL, which no stored name holds, become "_";
// - a name longer than 255 bytes is cut between two characters (not before a combining
//   mark where that can be helped), keeping its last extension when that is at most 16
//   bytes long.
// Under the Windows rules also:
// - the characters <>:"\|?* and the control characters become "_" (":" would name a
//   stream of another file), and trailing dots and spaces are dropped;
// - a device name (CON, PRN, AUX, NUL, COM1..COM9, LPT1..LPT9, COM and LPT with a
//   superscript 1..3, in any case, with or without an extension) gets a "_" after it:
//   "nul.txt" becomes "nul_.txt", "con .txt" becomes "con_.txt".
// A name that ends up empty, "." or ".." becomes "Belge". The result is a bare name of
// at most 255 bytes of well-formed UTF-8 (so at most 255 UTF-16 units too); a name that
// breaks no rule comes back unchanged.
[[nodiscard]] std::string export_file_name(std::string_view stored_name, NameRules rules);

// The rules of the system this program runs on.
[[nodiscard]] NameRules platform_name_rules() noexcept;

}  // namespace dervalon::vault

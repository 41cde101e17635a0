// What each host command does, takes and answers, for the command-line tool's help
// and its manual page. The dispatcher's table (dispatcher.cpp) holds what runs; a test
// keeps the two lists of names the same.
#pragma once

#include <span>
#include <string_view>

namespace dervalon::commands {

// Texts are single paragraphs without line breaks of their own, except where noted: the
// tool wraps them to the terminal's usual width.
struct CommandDoc {
  std::string_view name;
  std::string_view summary;      // a few words, for the list of commands
  std::string_view description;  // what the command does, in full sentences
  std::string_view arguments;    // the members of the arguments object, one per line
  std::string_view reply;        // the JSON value of a successful reply
  bool uses_vault = false;       // whether it reads or changes the vault
};

[[nodiscard]] std::span<const CommandDoc> command_docs() noexcept;

// The documentation of the command `name`, or nullptr.
[[nodiscard]] const CommandDoc* find_command_doc(std::string_view name) noexcept;

}  // namespace dervalon::commands

/*
 * Builds the help as strings and leaves the printing to the caller. The usage text walks the
 * command table, while a command's help starts from one row of it; both look up the documentation
 * by command name and still give a usable text when there is none. Running text goes through one
 * word wrapper, which measures in terminal columns rather than bytes.
 */
#include "cli/help_text.hpp"

#include <algorithm>
#include <cctype>

#include "commands/command_docs.hpp"
#include "dervalon/identity.hpp"

namespace dervalon::cli {
namespace {

// Columns taken by `text` on a terminal: UTF-8 continuation bytes take none.
std::size_t columns(std::string_view text) {
  // A two-byte letter such as C3 A9 counts once: A9 & C0 is 80, so the second byte is skipped.
  return static_cast<std::size_t>(std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }));
}

// Where the vault lives, in the words of the help texts.
std::string vault_location_text() {
  const std::string id(identity::identifier);
  return wrapped("The vault lives in $XDG_DATA_HOME/" + id + "/local-vault, or in ~/.local/share/" +
                     id + "/local-vault when XDG_DATA_HOME is not set.",
                 "", "");
}

// Column at which the command list's summaries start.
constexpr std::size_t summary_column = 26;

}  // namespace

std::string wrapped(std::string_view text, std::string_view first_indent, std::string_view indent,
                    std::size_t width) {
  std::string out;
  std::string line(first_indent);
  std::size_t line_columns = columns(first_indent);
  bool line_has_word = false;
  std::size_t start = 0;
  while (start < text.size()) {
    // After the last space find gives npos, which min turns into the text's size; start then
    // becomes size + 1 and the loop ends.
    const std::size_t end = std::min(text.find(' ', start), text.size());
    const std::string_view word = text.substr(start, end - start);
    start = end + 1;
    // Repeated, leading and trailing spaces give empty words, so they collapse.
    if (word.empty()) continue;
    const std::size_t word_columns = columns(word);
    // The 1 is the joining space: at width 10, "hello world" needs 5 + 1 + 5 = 11 columns and
    // breaks. Without the line_has_word test, an overlong word would first push out a line holding
    // only the indent.
    if (line_has_word && line_columns + 1 + word_columns > width) {
      out += line + "\n";
      line = indent;
      line_columns = columns(indent);
      line_has_word = false;
    }
    if (line_has_word) {
      line += ' ';
      ++line_columns;
    }
    line += word;
    line_columns += word_columns;
    line_has_word = true;
  }
  // The last line is still pending here; an empty text gives the first indent and a line break.
  return out + line + "\n";
}

std::string usage_text() {
  std::string text =
      "Usage: dervalon-cli COMMAND < ARGUMENTS.json\n"
      "  or:  dervalon-cli COMMAND --help\n"
      "  or:  dervalon-cli --help | --version\n"
      "\n";
  text += wrapped(
      "Runs one DERVALON host command. The JSON arguments object is read from standard input "
      "(empty input means {}); the reply's JSON value is printed on standard output. Exit "
      "status: 0 success, 1 failure reply, 2 usage error.",
      "", "");
  text += "\n";
  text += wrapped(
      "An import or export shows its progress when standard error is a terminal; Ctrl+C stops "
      "it and leaves nothing behind.",
      "", "");
  text += "\nCommands:\n";
  const std::string hanging(summary_column, ' ');
  for (const commands::CommandInfo& command : commands::command_list()) {
    std::string head = "  " + std::string(command.name);
    // A name of 8 bytes makes a head of 10, padded to 26. One of 24 or more already fills the
    // column and gets a single space, so it never touches its summary.
    head.resize(std::max<std::size_t>(head.size() + 1, summary_column), ' ');
    const commands::CommandDoc* doc = commands::find_command_doc(command.name);
    text += wrapped(doc != nullptr ? doc->summary : "", head, hanging);
  }
  text += "\n";
  text += wrapped(
      "vault_export_file takes \"overwrite\": true to replace a file of the same name; without "
      "it an existing file makes the export fail.",
      "", "");
  text += wrapped(
      "See 'dervalon-cli COMMAND --help' for what a command does, its arguments and "
      "its reply.",
      "", "");
  return text + "\n" + vault_location_text();
}

std::string command_help(const commands::CommandInfo& command) {
  const commands::CommandDoc* doc = commands::find_command_doc(command.name);
  std::string text = "Usage: dervalon-cli " + std::string(command.name) + " < ARGUMENTS.json\n\n";
  if (doc != nullptr) text += wrapped(doc->description, "", "");
  if (command.window) {
    text += wrapped("Only the desktop program runs it; this tool answers with an error.", "", "");
  }
  text += "\nArguments (a JSON object on standard input):\n";
  const std::string_view arguments = doc != nullptr ? doc->arguments : "none";
  std::size_t start = 0;
  // Each line of the arguments is wrapped on its own, so the listed line breaks survive. With <=,
  // an empty text still gives one line; for "none", start goes from 0 to 5 and the loop ends.
  while (start <= arguments.size()) {
    const std::size_t end = std::min(arguments.find('\n', start), arguments.size());
    text += wrapped(arguments.substr(start, end - start), "  ", "    ");
    start = end + 1;
  }
  // Appended piece by piece: GCC 12 at -O3 misreads "literal" + std::string as an
  // overlapping copy.
  if (doc != nullptr) {
    text += "\nReply on success:\n";
    text += wrapped(doc->reply, "  ", "  ");
  }
  text += "\nA failure reply is a JSON string with the reason.\n";
  if (doc != nullptr && doc->uses_vault) {
    text += '\n';
    text += vault_location_text();
  }
  return text;
}

}  // namespace dervalon::cli

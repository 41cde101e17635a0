// dervalon-cli: runs one host command for scripts, support and tests.
//
//   echo '{"id":"..."}' | dervalon-cli vault_delete
//
// The arguments object comes on standard input (nothing means {}), so that a
// passphrase never appears on the command line.
#include <rapidjson/document.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "cli/console.hpp"
#include "commands/arguments_json.hpp"
#include "commands/command_docs.hpp"
#include "commands/dispatcher.hpp"
#include "commands/system_probe.hpp"
#include "dervalon/identity.hpp"
#include "vault/app_dirs.hpp"
#include "vault/core_dumps.hpp"

namespace {

using namespace dervalon;

constexpr int exit_success = 0;
constexpr int exit_failure_reply = 1;
constexpr int exit_usage = 2;

// Where the vault lives, in the words of the help texts.
std::string vault_location_text() {
  const std::string id(identity::identifier);
  return "The vault lives in $XDG_DATA_HOME/" + id + "/local-vault, or in\n~/.local/share/" + id +
         "/local-vault when XDG_DATA_HOME is not set.\n";
}

// The usage text; its list of commands comes from the command table.
std::string usage_text() {
  std::string text =
      "Usage: dervalon-cli COMMAND < ARGUMENTS.json\n"
      "  or:  dervalon-cli COMMAND --help\n"
      "  or:  dervalon-cli --help | --version\n"
      "\n"
      "Runs one DERVALON host command. The JSON arguments object is read from\n"
      "standard input (empty input means {}); the reply's JSON value is printed on\n"
      "standard output. Exit status: 0 success, 1 failure reply, 2 usage error.\n"
      "An import or export shows its progress when standard error is a terminal;\n"
      "Ctrl+C stops it and leaves nothing behind.\n"
      "\n"
      "Commands:\n";
  for (const commands::CommandInfo& command : commands::command_list()) {
    std::string line = "  " + std::string(command.name);
    line.resize(std::max<std::size_t>(line.size() + 1, 26), ' ');
    const commands::CommandDoc* doc = commands::find_command_doc(command.name);
    if (doc != nullptr) line += doc->summary;
    text += line + "\n";
  }
  text +=
      "\n"
      "vault_export_file takes \"overwrite\": true to replace a file of the same name;\n"
      "without it an existing file makes the export fail.\n"
      "See 'dervalon-cli COMMAND --help' for a command's arguments and reply.\n";
  return text + vault_location_text();
}

// The help of one command: what it does, the members of its arguments object and its
// reply.
std::string command_help(const commands::CommandInfo& command) {
  const commands::CommandDoc* doc = commands::find_command_doc(command.name);
  std::string text = "Usage: dervalon-cli " + std::string(command.name) + " < ARGUMENTS.json\n\n";
  if (doc != nullptr) {
    std::string summary(doc->summary);
    if (!summary.empty()) summary[0] = static_cast<char>(std::toupper(summary[0]));
    text += summary + ".\n";
  }
  if (command.window)
    text += "Only the desktop program runs it; this tool answers with an error.\n";
  text += "\nArguments (a JSON object on standard input):\n";
  const std::string_view arguments = doc != nullptr ? doc->arguments : "none";
  std::size_t start = 0;
  while (start <= arguments.size()) {
    const std::size_t end = std::min(arguments.find('\n', start), arguments.size());
    text += "  " + std::string(arguments.substr(start, end - start)) + "\n";
    start = end + 1;
  }
  if (doc != nullptr) text += "\nReply on success:\n  " + std::string(doc->reply) + "\n";
  text += "\nA failure reply is a JSON string with the reason.\n";
  return text + vault_location_text();
}

// This program has no windows.
class NoWindows final : public commands::WindowCommands {
 public:
  std::expected<void, std::string> open_workspace_window() override { return refuse(); }
  std::expected<void, std::string> open_vault_window() override { return refuse(); }

 private:
  static std::expected<void, std::string> refuse() {
    return std::unexpected(
        std::string("Pencere komutları yalnızca DERVALON masaüstü uygulamasında çalışır"));
  }
};

// Set by Ctrl+C: the import or export under way stops and leaves nothing behind.
std::atomic<bool> interrupted{false};

// A progress line on standard error, rewritten in place, when that is a terminal.
std::function<void(std::uint64_t, std::uint64_t)> terminal_progress() {
  if (!cli::standard_error_is_terminal()) return {};
  return [last = -1](std::uint64_t done, std::uint64_t total) mutable {
    const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    if (percent == last) return;
    last = percent;
    std::fprintf(stderr, "\r%%%d  %.1f / %.1f MiB", percent, static_cast<double>(done) / 1048576.0,
                 static_cast<double>(total) / 1048576.0);
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
  };
}

int usage_error(std::string_view message) {
  std::cerr << "dervalon-cli: " << message << "\n\n" << usage_text();
  return exit_usage;
}

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The table row of `name`, if it is a command.
std::optional<commands::CommandInfo> find_command(std::string_view name) {
  for (const commands::CommandInfo& command : commands::command_list()) {
    if (command.name == name) return command;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && (std::string_view(argv[2]) == "--help" || std::string_view(argv[2]) == "-h")) {
    const auto command = find_command(argv[1]);
    if (!command) return usage_error(commands::unknown_command_text(argv[1]));
    std::cout << command_help(*command);
    return exit_success;
  }
  if (argc != 2) return usage_error(argc < 2 ? "no command given" : "too many arguments");
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h") {
    std::cout << usage_text();
    return exit_success;
  }
  if (command == "--version") {
    std::cout << "dervalon-cli (" << identity::product_name << ") " << identity::version << "\n"
              << "Copyright (C) " << identity::vendor << ". All rights reserved.\n";
    return exit_success;
  }
  if (command.starts_with("-")) return usage_error("unknown option " + std::string(command));

  // The arguments may hold a passphrase from here on.
  vault::keep_out_of_core_dumps();
  cli::prepare_standard_streams();
  if (cli::standard_input_is_terminal()) {
    // Someone at a terminal: say what the tool waits for rather than wait silently.
    std::cerr << "dervalon-cli: reading the JSON arguments object from standard input "
                 "(end with "
              << cli::end_of_input_keys() << ")\n";
  }
  std::string read_error;
  const auto input = cli::read_standard_input(commands::max_json_text_bytes, read_error);
  if (!input) return usage_error("standard input cannot be read: " + read_error);
  rapidjson::Document args;
  if (is_blank(*input)) {
    args.SetObject();
  } else if (auto fault = commands::parse_json_text(*input, args)) {
    return usage_error("standard input is not valid JSON: " + *fault);
  } else if (!args.IsObject()) {
    return usage_error("standard input must hold a JSON object");
  }

  const vault::SystemAppDirs dirs(identity::identifier);
  NoWindows windows;
  commands::SystemLocalAiProbe probe;
  commands::AppHandle app{dirs, windows, probe};
  commands::Reply reply;
  cli::cancel_on_interrupt(interrupted);
  const vault::WorkControl control{.progress = terminal_progress(), .cancelled = &interrupted};
  const bool handled = commands::dispatch(
      command, args, app, [&reply](commands::Reply answer) { reply = std::move(answer); }, control);
  if (!handled) return usage_error(commands::unknown_command_text(command));
  std::cout << reply.json << '\n';
  std::cout.flush();
  if (!std::cout) {
    // The command ran, but its caller cannot learn how it ended.
    std::cerr << "dervalon-cli: the reply could not be written to standard output\n";
    return exit_failure_reply;
  }
  return reply.success ? exit_success : exit_failure_reply;
}

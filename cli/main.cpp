// dervalon-cli: runs one host command for scripts, support and tests.
//
//   echo '{"id":"..."}' | dervalon-cli vault_delete
//
// The arguments object comes on standard input (nothing means {}), so that a
// passphrase never appears on the command line.
#include <rapidjson/document.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "base/library_search.hpp"
#include "base/log.hpp"
#include "cli/console.hpp"
#include "cli/help_text.hpp"
#include "commands/arguments_json.hpp"
#include "commands/dispatcher.hpp"
#include "commands/system_probe.hpp"
#include "dervalon/identity.hpp"
#include "vault/app_dirs.hpp"
#include "vault/core_dumps.hpp"
#include "vault/operations.hpp"

namespace {

using namespace dervalon;

constexpr int exit_success = 0;
constexpr int exit_failure_reply = 1;
constexpr int exit_usage = 2;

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

// Whether a progress line is on the terminal without its line break: a command stopped
// by Ctrl+C leaves it so, and what is printed next must start on a line of its own.
bool progress_line_open = false;

void end_progress_line() {
  if (!progress_line_open) return;
  std::fputc('\n', stderr);
  std::fflush(stderr);
  progress_line_open = false;
}

// A progress line on standard error, rewritten in place, when that is a terminal.
std::function<void(std::uint64_t, std::uint64_t)> terminal_progress() {
  if (!cli::standard_error_is_terminal()) return {};
  return [last = -1](std::uint64_t done, std::uint64_t total) mutable {
    const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    if (percent == last) return;
    last = percent;
    std::fprintf(stderr, "\r%%%d  %.1f / %.1f MiB", percent, static_cast<double>(done) / 1048576.0,
                 static_cast<double>(total) / 1048576.0);
    progress_line_open = done != total;
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
  };
}

// One line that says what is wrong, and where to read more.
int usage_error(std::string_view message) {
  std::cerr << "dervalon-cli: " << message << "\nTry 'dervalon-cli --help' for more information.\n";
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
  if (!base::restrict_library_search()) {
    base::log_warning("libraries may still be loaded from the current folder");
  }
  if (argc == 3 && (std::string_view(argv[2]) == "--help" || std::string_view(argv[2]) == "-h")) {
    const auto command = find_command(argv[1]);
    if (!command) return usage_error(commands::unknown_command_text(argv[1]));
    std::cout << cli::command_help(*command);
    return exit_success;
  }
  if (argc != 2) return usage_error(argc < 2 ? "no command given" : "too many arguments");
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h") {
    std::cout << cli::usage_text();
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
  const vault::WorkControl control{
      .progress = terminal_progress(),
      .cancelled = &interrupted,
      .leftover_waiting = [](const std::string& folder) {
        end_progress_line();
        std::cerr << "dervalon-cli: " << vault::leftover_waiting_text(folder) << '\n';
      }};
  const bool handled = commands::dispatch(
      command, args, app, [&reply](commands::Reply answer) { reply = std::move(answer); }, control);
  end_progress_line();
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

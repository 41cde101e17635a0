// dervalon-cli: runs one host command for scripts, support and tests.
//
//   echo '{"id":"..."}' | dervalon-cli vault_delete
//
// The arguments object comes on standard input (nothing means {}), so that a
// passphrase never appears on the command line.
#include <rapidjson/document.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "commands/arguments_json.hpp"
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

constexpr std::string_view usage_text =
    "Usage: dervalon-cli COMMAND < ARGUMENTS.json\n"
    "  or:  dervalon-cli --help | --version\n"
    "\n"
    "Runs one DERVALON host command. The JSON arguments object is read from\n"
    "standard input (empty input means {}); the reply's JSON value is printed on\n"
    "standard output. Exit status: 0 success, 1 failure reply, 2 usage error.\n"
    "\n"
    "Commands:\n"
    "  vault_list                                   {}\n"
    "  vault_import_file                            {\"path\", \"passphrase\"}\n"
    "  vault_export_file                            {\"id\", \"passphrase\", \"destinationDir\"}\n"
    "  vault_delete                                 {\"id\"}\n"
    "  local_ai_status                              {}\n"
    "  open_vault_window, open_workspace_window     desktop program only\n";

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

int usage_error(std::string_view message) {
  std::cerr << "dervalon-cli: " << message << "\n\n" << usage_text;
  return exit_usage;
}

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Standard input, read up to one byte past the longest text accepted, so that a
// huge input is refused without being held in memory. Nothing on a read error.
std::optional<std::string> read_standard_input() {
  std::string text;
  char buffer[65536];
  while (text.size() <= commands::max_json_text_bytes) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return usage_error(argc < 2 ? "no command given" : "too many arguments");
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h") {
    std::cout << usage_text;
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
  const auto input = read_standard_input();
  if (!input)
    return usage_error("standard input cannot be read: " + std::string(std::strerror(errno)));
  rapidjson::Document args;
  if (is_blank(*input)) {
    args.SetObject();
  } else if (auto fault = commands::parse_json_text(*input, args)) {
    return usage_error("standard input is not valid JSON: " + *fault);
  } else if (!args.IsObject()) {
    return usage_error("standard input must hold a JSON object");
  }

  const vault::XdgAppDirs dirs(identity::identifier);
  NoWindows windows;
  commands::SystemLocalAiProbe probe;
  commands::AppHandle app{dirs, windows, probe};
  commands::Reply reply;
  const bool handled =
      commands::dispatch(command, args, app, [&reply](commands::Reply answer) { reply = answer; });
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

// The desktop program's command line. It is read before anything is shown or handed
// over, so that `--help`, `--version` and a mistyped option never start the program,
// and again by the running instance for each later launch it is handed.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dervalon::shell {

// The exit status of a command line that cannot be understood.
inline constexpr int exit_usage_status = 2;

// The window a launch brings to the user.
enum class LaunchWindow { workspace, vault };

struct LaunchOptions {
  enum class Action {
    run,          // start the program, or hand the launch to the running instance
    help,         // print usage_text() and end with 0
    version,      // print version_text() and end with 0
    usage_error,  // print usage_error_text(error) and end with exit_usage_status
  };
  Action action = Action::run;
  LaunchWindow window = LaunchWindow::workspace;
  std::string error;  // for usage_error: what was wrong, in one line
};

// Reads the arguments after the program's name. Options are taken in order: the first
// one that is not known, or a second window option, is the error; `--help` and
// `--version` end the reading.
[[nodiscard]] LaunchOptions parse_launch_options(std::span<const std::string> arguments);

// What `--help` prints.
[[nodiscard]] std::string usage_text();
// What `--version` prints.
[[nodiscard]] std::string version_text();
// The two lines a usage error prints on standard error.
[[nodiscard]] std::string usage_error_text(std::string_view error);

// Prints what `options` asks for, when it asks for more than a run, and gives the exit
// status; nothing for a run.
[[nodiscard]] std::optional<int> answer_without_running(const LaunchOptions& options);

}  // namespace dervalon::shell

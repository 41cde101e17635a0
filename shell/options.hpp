// The desktop program's command line. It is read before anything is shown or handed
// over, so that `--help` and `--version` never start the program, and again by the
// running instance for each later launch it is handed. Arguments the program does not
// know (files dropped on its icon, a shortcut's extra words, a mistyped option) are
// named on standard error and otherwise ignored: a launch with them does what it does
// without them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
  // `--quit`: the running instance is asked to quit instead of showing a window.
  bool quit = false;
  std::string error;  // for usage_error: what was wrong, in one line
  // The arguments read that the program does not know, in order; they change nothing.
  std::vector<std::string> ignored;
  // The window options read, as given; what a launch hands to the running instance.
  std::vector<std::string> known;
};

// Reads the arguments after the program's name, in order. `--help` and `--version` end
// the reading; `--vault` together with `--workspace`, and `--quit` with either, are the
// usage errors; any other argument is put in `ignored`.
[[nodiscard]] LaunchOptions parse_launch_options(std::span<const std::string> arguments);

// What `--help` prints.
[[nodiscard]] std::string usage_text();
// What `--version` prints.
[[nodiscard]] std::string version_text();
// The two lines a usage error prints on standard error.
[[nodiscard]] std::string usage_error_text(std::string_view error);
// The line an ignored argument prints on standard error.
[[nodiscard]] std::string ignored_argument_text(std::string_view argument);
// The line `--quit` prints when no instance runs.
[[nodiscard]] std::string nothing_to_quit_text();

// The arguments a launch hands to the running instance: the program's name (when
// there is one) and the window options, without the ignored arguments, so that
// nothing the program does not know can reach the running instance.
[[nodiscard]] std::vector<std::string> handoff_arguments(std::span<const std::string> argv,
                                                         const LaunchOptions& options);

// Names each ignored argument on standard error; then prints what `options` asks for,
// when it asks for more than a run, and gives the exit status; nothing for a run.
[[nodiscard]] std::optional<int> answer_without_running(const LaunchOptions& options);

}  // namespace dervalon::shell

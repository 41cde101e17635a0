// The program's entry: single instance, the shell, the start-up step and the exit rules.
#pragma once

namespace dervalon::shell {

inline constexpr int exit_failure_status = 101;

// Builds the application, runs the event loop and returns the process's exit code:
// 0 when the last window is gone or Quit is chosen, or after handing over to a
// running instance; 101 when building the application or the start-up step fails.
int run_app(int argc, char** argv);

}  // namespace dervalon::shell

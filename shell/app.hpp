// The program's entry: single instance, the shell, the start-up step and the exit rules.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "shell/single_instance.hpp"
#include "shell/webview_shell.hpp"
#include "vault/app_dirs.hpp"

namespace dervalon::shell {

inline constexpr int exit_failure_status = 101;

// The platform's backends, chosen by the program's main().
struct Platform {
  // Takes the single-instance lock or hands the launch (`argv`) over to the running
  // instance; fails when neither can be done.
  std::function<std::expected<std::unique_ptr<SingleInstance>, std::string>(
      const vault::AppDirs& dirs, std::string_view identifier, std::span<const std::string> argv)>
      acquire_single_instance;
  // Opens the display and makes the web-view shell; fails when there is no display.
  std::function<std::expected<std::unique_ptr<WebViewShell>, std::string>(
      const vault::AppDirs& dirs)>
      create_shell;
};

// Builds the application, runs the event loop and returns the process's exit code:
// 0 when the last window is gone or Quit is chosen, or after handing over to a
// running instance; 101 when building the application or the start-up step fails.
int run_app(int argc, char** argv, const Platform& platform);

}  // namespace dervalon::shell

#include "shell/options.hpp"

#include <iostream>

#include "dervalon/identity.hpp"

namespace dervalon::shell {

LaunchOptions parse_launch_options(std::span<const std::string> arguments) {
  LaunchOptions options;
  bool window_given = false;
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      options.action = LaunchOptions::Action::help;
      return options;
    }
    if (argument == "--version") {
      options.action = LaunchOptions::Action::version;
      return options;
    }
    const bool vault = argument == "--vault";
    if (vault || argument == "--workspace") {
      const LaunchWindow window = vault ? LaunchWindow::vault : LaunchWindow::workspace;
      if (window_given && window != options.window) {
        options.action = LaunchOptions::Action::usage_error;
        options.error = "--vault and --workspace cannot be given together";
        return options;
      }
      window_given = true;
      options.window = window;
      options.known.push_back(argument);
      continue;
    }
    // Desktops and shells pass arguments the program never asked for: a launch with
    // them does what it does without them.
    options.ignored.push_back(argument);
  }
  return options;
}

std::string usage_text() {
  return "Usage: dervalon [--workspace | --vault]\n"
         "  or:  dervalon --help | --version\n"
         "\n"
         "Starts DERVALON: the tray icon and the workspace window. When DERVALON\n"
         "already runs, the running instance shows the window asked for and this\n"
         "launch ends.\n"
         "\n"
         "  --workspace  show the workspace window (the default)\n"
         "  --vault      show the vault window (\"Yerel Kasa\"); on a desktop without a\n"
         "               tray this is the way to the vault\n"
         "  --help       print this help and end\n"
         "  --version    print the version and end\n"
         "\n"
         "Exit status: 0 when the program ends or a running instance took over,\n"
         "2 when --vault and --workspace are given together, 101 when the program\n"
         "cannot start. Other arguments are named on standard error and ignored.\n";
}

std::string version_text() {
  return "dervalon (" + std::string(identity::product_name) + ") " +
         std::string(identity::version) + "\nCopyright (C) " + std::string(identity::vendor) +
         ". All rights reserved.\n";
}

std::string usage_error_text(std::string_view error) {
  return "dervalon: " + std::string(error) + "\nTry 'dervalon --help' for more information.\n";
}

std::string ignored_argument_text(std::string_view argument) {
  return "dervalon: unknown argument '" + std::string(argument) + "' ignored\n";
}

std::vector<std::string> handoff_arguments(std::span<const std::string> argv,
                                           const LaunchOptions& options) {
  std::vector<std::string> handed;
  if (!argv.empty()) handed.push_back(argv.front());
  handed.insert(handed.end(), options.known.begin(), options.known.end());
  return handed;
}

std::optional<int> answer_without_running(const LaunchOptions& options) {
  for (const std::string& argument : options.ignored) std::cerr << ignored_argument_text(argument);
  std::cerr << std::flush;
  switch (options.action) {
    case LaunchOptions::Action::run:
      return std::nullopt;
    case LaunchOptions::Action::help:
      std::cout << usage_text() << std::flush;
      return 0;
    case LaunchOptions::Action::version:
      std::cout << version_text() << std::flush;
      return 0;
    case LaunchOptions::Action::usage_error:
      std::cerr << usage_error_text(options.error) << std::flush;
      return exit_usage_status;
  }
  return exit_usage_status;
}

}  // namespace dervalon::shell

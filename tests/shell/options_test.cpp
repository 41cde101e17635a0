#include "shell/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dervalon::shell {
namespace {

using Action = LaunchOptions::Action;

TEST(LaunchOptionsTest, ReadsTheWindowHelpVersionAndRefusesTheRest) {
  struct Case {
    std::vector<std::string> arguments;
    Action action;
    LaunchWindow window;
    std::string error;
  };
  const Case cases[] = {
      {{}, Action::run, LaunchWindow::workspace, ""},
      {{"--workspace"}, Action::run, LaunchWindow::workspace, ""},
      {{"--vault"}, Action::run, LaunchWindow::vault, ""},
      {{"--vault", "--vault"}, Action::run, LaunchWindow::vault, ""},
      {{"--help"}, Action::help, LaunchWindow::workspace, ""},
      {{"-h"}, Action::help, LaunchWindow::workspace, ""},
      {{"--vault", "--help"}, Action::help, LaunchWindow::vault, ""},
      {{"--version"}, Action::version, LaunchWindow::workspace, ""},
      // The first unknown word is the one reported, even before --help.
      {{"--bogus", "--help"},
       Action::usage_error,
       LaunchWindow::workspace,
       "unrecognized option '--bogus'"},
      {{"--vault=yes"},
       Action::usage_error,
       LaunchWindow::workspace,
       "unrecognized option '--vault=yes'"},
      {{"-v"}, Action::usage_error, LaunchWindow::workspace, "unrecognized option '-v'"},
      {{"belge.pdf"},
       Action::usage_error,
       LaunchWindow::workspace,
       "unexpected argument 'belge.pdf'"},
      {{""}, Action::usage_error, LaunchWindow::workspace, "unexpected argument ''"},
      {{"--vault", "--workspace"},
       Action::usage_error,
       LaunchWindow::vault,
       "--vault and --workspace cannot be given together"},
  };
  for (const Case& c : cases) {
    const LaunchOptions options = parse_launch_options(c.arguments);
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    EXPECT_EQ(options.action, c.action);
    EXPECT_EQ(options.window, c.window);
    EXPECT_EQ(options.error, c.error);
  }
}

TEST(LaunchOptionsTest, HelpNamesEveryOptionAndAUsageErrorIsTwoLines) {
  const std::string help = usage_text();
  for (const char* option : {"--workspace", "--vault", "--help", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  for (std::size_t start = 0, end = 0; start < help.size(); start = end + 1) {
    end = help.find('\n', start);
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
  }
  EXPECT_EQ(usage_error_text("unrecognized option '--bogus'"),
            "dervalon: unrecognized option '--bogus'\n"
            "Try 'dervalon --help' for more information.\n");
}

}  // namespace
}  // namespace dervalon::shell

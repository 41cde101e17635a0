/*
 * Checks how the command line is read, what a later launch passes to the running instance, and the
 * texts printed for the user. parse_launch_options sorts the words into an action, a window, a
 * quit flag and the lists known and ignored; handoff_arguments then builds the handed-over list
 * from argv and that result. The arguments are parsed without the program name, so callers drop
 * argv's first element beforehand.
 */
#include "shell/options.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace dervalon::shell {
namespace {

using Action = LaunchOptions::Action;

TEST(LaunchOptionsTest, ReadsTheWindowHelpVersionAndIgnoresTheRest) {
  using Words = std::vector<std::string>;
  struct Case {
    Words arguments;
    Action action;
    // On a usage error this is the window chosen before the clash: --vault then --workspace leaves
    // vault, while --quit then --vault leaves the default, workspace.
    LaunchWindow window;
    std::string error;
    Words ignored;
    // Recognised options in the order given, repeats kept, but without --help, -h or --version.
    // The word that causes a usage error is left out: --workspace then --quit keeps just
    // --workspace.
    Words known;
  };
  const Case cases[] = {
      {{}, Action::run, LaunchWindow::workspace, "", {}, {}},
      {{"--workspace"}, Action::run, LaunchWindow::workspace, "", {}, {"--workspace"}},
      {{"--vault"}, Action::run, LaunchWindow::vault, "", {}, {"--vault"}},
      {{"--vault", "--vault"}, Action::run, LaunchWindow::vault, "", {}, {"--vault", "--vault"}},
      {{"--help"}, Action::help, LaunchWindow::workspace, "", {}, {}},
      {{"-h"}, Action::help, LaunchWindow::workspace, "", {}, {}},
      {{"--vault", "--help"}, Action::help, LaunchWindow::vault, "", {}, {"--vault"}},
      {{"--version"}, Action::version, LaunchWindow::workspace, "", {}, {}},
      // Words the program does not know change nothing: they are only listed.
      {{"--bogus", "--help"}, Action::help, LaunchWindow::workspace, "", {"--bogus"}, {}},
      {{"--vualt"}, Action::run, LaunchWindow::workspace, "", {"--vualt"}, {}},
      {{"--vault=yes"}, Action::run, LaunchWindow::workspace, "", {"--vault=yes"}, {}},
      {{"-v"}, Action::run, LaunchWindow::workspace, "", {"-v"}, {}},
      {{"belge.pdf"}, Action::run, LaunchWindow::workspace, "", {"belge.pdf"}, {}},
      {{""}, Action::run, LaunchWindow::workspace, "", {""}, {}},
      {{"a|--vault", "--open", "--vault", "belge.pdf"},
       Action::run,
       LaunchWindow::vault,
       "",
       {"a|--vault", "--open", "belge.pdf"},
       {"--vault"}},
      {{"--vault", "--workspace"},
       Action::usage_error,
       LaunchWindow::vault,
       "--vault ile --workspace birlikte verilemez",
       {},
       {"--vault"}},
      {{"--quit", "x"}, Action::run, LaunchWindow::workspace, "", {"x"}, {"--quit"}},
      {{"--quit", "--vault"},
       Action::usage_error,
       LaunchWindow::workspace,
       "--quit bir pencere seçeneğiyle birlikte verilemez",
       {},
       {"--quit"}},
      {{"--workspace", "--quit"},
       Action::usage_error,
       LaunchWindow::workspace,
       "--quit bir pencere seçeneğiyle birlikte verilemez",
       {},
       {"--workspace"}},
  };
  for (const Case& c : cases) {
    const LaunchOptions options = parse_launch_options(c.arguments);
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    EXPECT_EQ(options.action, c.action);
    EXPECT_EQ(options.window, c.window);
    EXPECT_EQ(options.error, c.error);
    EXPECT_EQ(options.ignored, c.ignored);
    EXPECT_EQ(options.known, c.known);
    // The quit flag has no column of its own; it must be set when known lists --quit. So it is
    // true for --quit then --vault, although that is an error, and false for --workspace then
    // --quit, where --quit was the refused word.
    EXPECT_EQ(options.quit, std::ranges::count(c.known, "--quit") == 1) << "quit";
  }
}

// A later launch hands over its name and window option only: an ignored argument could
// otherwise be read as another by the running instance (the handoff splits at "|" and
// cuts what does not fit in 64 KiB).
TEST(LaunchOptionsTest, HandsOverTheWindowOptionWithoutTheIgnoredArguments) {
  // The second word holds the separator, and the third, at 70000 bytes, is longer than 64 KiB
  // (65536 bytes).
  const std::vector<std::string> argv = {"/usr/bin/dervalon", "x|--vault", std::string(70000, 'a'),
                                         "--workspace", "belge.pdf"};
  const LaunchOptions options = parse_launch_options(std::span(argv).subspan(1));
  EXPECT_EQ(handoff_arguments(argv, options),
            (std::vector<std::string>{"/usr/bin/dervalon", "--workspace"}));
  // An empty argv has no program name to hand over, so the result is empty too.
  EXPECT_EQ(handoff_arguments({}, parse_launch_options({})), std::vector<std::string>{});
}

TEST(LaunchOptionsTest, HelpNamesEveryOptionAndTheMessagesAreLines) {
  const std::string help = usage_text();
  for (const char* option : {"--workspace", "--vault", "--quit", "--help", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // Walks the text line by line; the line break at its very end moves start to help.size() and
  // stops the loop. Lengths are in bytes, so in UTF-8 a letter such as ş uses two of the 80.
  for (std::size_t start = 0, end = 0; start < help.size(); start = end + 1) {
    end = help.find('\n', start);
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
  }
  EXPECT_EQ(usage_error_text("--vault ile --workspace birlikte verilemez"),
            "dervalon: --vault ile --workspace birlikte verilemez\n"
            "Ayrıntılar için 'dervalon --help' komutunu çalıştırın.\n");
  EXPECT_EQ(ignored_argument_text("foo"), "dervalon: bilinmeyen argüman 'foo' yok sayıldı\n");
}

}  // namespace
}  // namespace dervalon::shell

// The desktop program's command line, as a process: --help and a contradictory command
// line are answered without a display and start nothing; --vault and --workspace open
// their window, in a new instance or through the running one; --quit ends the running
// instance; arguments the program does not know are named on standard error and change
// nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "harness.hpp"

namespace dervalon::test::desktop {
namespace {

constexpr const char* workspace_title = "DERVALON";
constexpr const char* vault_title = "DERVALON • Yerel Kasa";

const std::string workspace_page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Test workspace</title></head>
<body><script>addEventListener("load", () => fetch("/ready"));</script></body></html>)";

class LaunchOptions : public ::testing::Test {
 protected:
  void SetUp() override { server.set_page("/workspace", workspace_page); }

  std::unique_ptr<Launch> launch(const std::vector<std::string>& args, bool with_display = true) {
    std::vector<std::string> argv = {DERVALON_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    auto env = home.environment(server.origin() + "/workspace");
    if (!with_display) env.erase("DISPLAY");
    return std::make_unique<Launch>(argv, env, home.launch_folder());
  }

  // The windows titled `title` that `program` shows, once it shows exactly one.
  WindowId wait_for_window(Launch& program, const std::string& title) {
    WindowId found = 0;
    eventually([&] {
      const auto windows = visible_windows(title, program.pid());
      if (windows.size() == 1) found = windows.front();
      return found != 0 || !program.running();
    });
    return found;
  }

  PrivateHome home;
  RoutedServer server;
  XSession x;
};

struct Answered {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  const char* out_start;
  const char* err;
};

class AnsweredOption : public LaunchOptions, public ::testing::WithParamInterface<Answered> {};

// Answered before any display or handoff: without a display, and with an instance
// running, which is not asked for anything.
TEST_P(AnsweredOption, EndsWithoutDisplayHandoffOrWindow) {
  auto running = launch({});
  ASSERT_NE(wait_for_window(*running, workspace_title), 0u) << running->err_so_far();
  ASSERT_TRUE(requested(server, "/ready"));
  MapWatcher maps;

  auto asked = launch(GetParam().args, /*with_display=*/false);
  const auto ended = asked->wait_for();
  ASSERT_TRUE(ended.has_value()) << "the launch did not end";
  EXPECT_EQ(ended->exit_code, GetParam().exit_code) << ended->err;
  EXPECT_TRUE(ended->out.starts_with(GetParam().out_start)) << ended->out;
  EXPECT_EQ(ended->err, GetParam().err);
  EXPECT_EQ(maps.shown(), std::vector<WindowId>{});
  EXPECT_EQ(visible_windows(vault_title), std::vector<WindowId>{});
  EXPECT_EQ(server.count_target("/workspace"), 1);
  EXPECT_TRUE(running->running());
}

INSTANTIATE_TEST_SUITE_P(
    Options, AnsweredOption,
    ::testing::Values(
        Answered{
            "Help", {"--help"}, 0, "Kullanım: dervalon [--workspace | --vault | --quit]\n", ""},
        Answered{"HelpAfterVault", {"--vault", "-h"}, 0, "Kullanım: dervalon", ""},
        Answered{"HelpAfterUnknown",
                 {"--bogus", "--help"},
                 0,
                 "Kullanım: dervalon",
                 "dervalon: bilinmeyen argüman '--bogus' yok sayıldı\n"},
        Answered{"Contradiction",
                 {"--vault", "--workspace"},
                 2,
                 "",
                 "dervalon: --vault ile --workspace birlikte verilemez\n"
                 "Ayrıntılar için 'dervalon --help' komutunu çalıştırın.\n"}),
    [](const ::testing::TestParamInfo<Answered>& row) { return std::string(row.param.name); });

TEST_F(LaunchOptions, VaultAloneStartsWithTheVaultWindowOnly) {
  auto program = launch({"--vault"});
  const WindowId vault = wait_for_window(*program, vault_title);
  ASSERT_NE(vault, 0u) << program->err_so_far();
  EXPECT_EQ(visible_windows(workspace_title), std::vector<WindowId>{});
  EXPECT_EQ(server.count_target("/workspace"), 0);
  EXPECT_EQ(window_size(vault), (Size{1180, 760}));
  EXPECT_TRUE(program->running());
}

// With an instance running, --vault and --workspace are handed over: the launch ends
// with 0, and the running instance shows the window asked for, on top and focused.
TEST_F(LaunchOptions, LaterLaunchesOpenTheWindowTheyName) {
  auto first = launch({});
  const WindowId workspace = wait_for_window(*first, workspace_title);
  ASSERT_NE(workspace, 0u) << first->err_so_far();
  ASSERT_TRUE(requested(server, "/ready"));

  auto to_vault = launch({"--vault"});
  const auto vault_ended = to_vault->wait_for();
  ASSERT_TRUE(vault_ended.has_value());
  EXPECT_EQ(vault_ended->exit_code, 0) << vault_ended->err;
  // The launch has ended, so the window that shows is the running instance's.
  WindowId vault = 0;
  eventually([&] {
    const auto windows = visible_windows(vault_title);
    if (windows.size() == 1) vault = windows.front();
    return vault != 0;
  });
  ASSERT_NE(vault, 0u) << first->err_so_far();
  EXPECT_TRUE(eventually([&] { return x.topmost() == vault && x.focused() == vault; }));

  auto to_workspace = launch({"--workspace"});
  const auto workspace_ended = to_workspace->wait_for();
  ASSERT_TRUE(workspace_ended.has_value());
  EXPECT_EQ(workspace_ended->exit_code, 0) << workspace_ended->err;
  EXPECT_TRUE(eventually([&] { return x.topmost() == workspace && x.focused() == workspace; }));
  // Both windows stay, each once, and the workspace page was not loaded again.
  EXPECT_EQ(visible_windows(vault_title), std::vector<WindowId>{vault});
  EXPECT_EQ(visible_windows(workspace_title), std::vector<WindowId>{workspace});
  EXPECT_EQ(server.count_target("/workspace"), 1);
}

// Arguments the program does not know are named on standard error and ignored, at a
// first start and in a later launch alike: the later launch still hands over, ends
// with 0 and brings the window its known option names to the front.
TEST_F(LaunchOptions, UnknownArgumentsAreNamedAndChangeNothing) {
  auto first = launch({"belge.pdf", "--vault"});
  const WindowId vault = wait_for_window(*first, vault_title);
  ASSERT_NE(vault, 0u) << first->err_so_far();
  EXPECT_EQ(visible_windows(workspace_title), std::vector<WindowId>{});
  EXPECT_TRUE(
      first->err_so_far().starts_with("dervalon: bilinmeyen argüman 'belge.pdf' yok sayıldı\n"))
      << first->err_so_far();

  auto mistyped = launch({"--vualt"});
  const auto mistyped_ended = mistyped->wait_for();
  ASSERT_TRUE(mistyped_ended.has_value()) << "the launch did not end";
  EXPECT_EQ(mistyped_ended->exit_code, 0) << mistyped_ended->err;
  EXPECT_EQ(mistyped_ended->err, "dervalon: bilinmeyen argüman '--vualt' yok sayıldı\n");
  // As a launch without arguments: the running instance opens its workspace window (the
  // launch has ended, so the window that shows is the running instance's).
  WindowId workspace = 0;
  eventually([&] {
    const auto windows = visible_windows(workspace_title);
    if (windows.size() == 1) workspace = windows.front();
    return workspace != 0;
  });
  ASSERT_NE(workspace, 0u) << first->err_so_far();
  EXPECT_TRUE(eventually([&] { return x.topmost() == workspace && x.focused() == workspace; }));

  // An ignored argument that the handoff would read as two, "|" being its separator,
  // hands over nothing but the known option.
  auto to_vault = launch({"x|--workspace", "--vault"});
  const auto vault_ended = to_vault->wait_for();
  ASSERT_TRUE(vault_ended.has_value()) << "the launch did not end";
  EXPECT_EQ(vault_ended->exit_code, 0) << vault_ended->err;
  EXPECT_EQ(vault_ended->err, "dervalon: bilinmeyen argüman 'x|--workspace' yok sayıldı\n");
  EXPECT_TRUE(eventually([&] { return x.topmost() == vault && x.focused() == vault; }));
  EXPECT_EQ(visible_windows(vault_title), std::vector<WindowId>{vault});
  EXPECT_EQ(visible_windows(workspace_title), std::vector<WindowId>{workspace});
  EXPECT_TRUE(first->running());
}

// `--quit` with no instance running says so, starts nothing and ends with 0; with one
// running, that instance ends with 0 (nothing is under way, so it does not ask).
TEST_F(LaunchOptions, QuitEndsTheRunningInstanceOrSaysThereIsNone) {
  auto alone = launch({"--quit"});
  const auto alone_ended = alone->wait_for();
  ASSERT_TRUE(alone_ended.has_value()) << "the launch did not end";
  EXPECT_EQ(alone_ended->exit_code, 0) << alone_ended->err;
  EXPECT_EQ(alone_ended->out, "dervalon: çalışan bir DERVALON yok; kapatılacak bir şey yok\n");
  EXPECT_EQ(visible_windows(workspace_title), std::vector<WindowId>{});

  auto first = launch({});
  ASSERT_NE(wait_for_window(*first, workspace_title), 0u) << first->err_so_far();
  auto quitting = launch({"--quit"});
  const auto quitting_ended = quitting->wait_for();
  ASSERT_TRUE(quitting_ended.has_value()) << "the launch did not end";
  EXPECT_EQ(quitting_ended->exit_code, 0) << quitting_ended->err;
  EXPECT_EQ(quitting_ended->out, "");
  const auto first_ended = first->wait_for();
  ASSERT_TRUE(first_ended.has_value()) << "the running instance did not quit";
  EXPECT_EQ(first_ended->exit_code, 0) << first_ended->err;
}

}  // namespace
}  // namespace dervalon::test::desktop

// "Çıkış" in the tray menu while the vault page's import runs: asked first, and on yes
// the import is cancelled and leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/json_string.hpp"
#include "base/paths.hpp"
#include "shell/page_bridge.hpp"
#include "shell/tray.hpp"
#include "shell/windows.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dirs.hpp"

namespace dervalon::shell {
namespace {

constexpr const char* key = "0123456789abcdef";

class NoProbe final : public commands::LocalAiProbe {
 public:
  local_ai::LocalAiStatus status() override { return {}; }
};

class Quit : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.scripted.hold_answers = true;
    const auto source = dirs.root() / "büyük.bin";
    test::write_file(source, std::string(std::size_t{24} << 20, 'x'));
    // The path is quoted for JSON: a Windows path holds backslashes.
    import_call = std::string(key) + "\n" + R"({"name":"vault_import_file","args":{"path":)" +
                  base::json_string(base::path_to_utf8(source)) +
                  R"(,"passphrase":"uzun bir parola"}})";
  }

  // Starts an import as the vault page does; its reply lands in `reply`.
  void start_import() {
    reply.reset();
    ASSERT_TRUE(bridge.handle(import_call, {"vault", pages::PageKind::local},
                              [this](commands::Reply r) { reply = std::move(r); }));
  }

  void wait_for_reply() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!reply && std::chrono::steady_clock::now() < deadline) {
      if (shell.run_posted() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(reply.has_value());
  }

  [[nodiscard]] std::size_t stored() const {
    std::size_t files = 0;
    if (!std::filesystem::exists(dirs.vault())) return files;
    for (const auto& entry : std::filesystem::directory_iterator(dirs.vault())) {
      if (entry.path().extension() == ".vault") ++files;
    }
    return files;
  }

  test::TempDirs dirs;
  test::FakeShell shell;
  ShellWindowCommands windows{shell};
  NoProbe probe;
  commands::AppHandle app{dirs, windows, probe};
  PageBridge bridge{shell, app, key};
  RunningWork work{.running = [this] { return bridge.long_command_running(); },
                   .cancel = [this] { bridge.cancel_commands(); },
                   .when_done =
                       [this](std::move_only_function<void()> done) {
                         bridge.when_long_commands_done(std::move(done));
                       }};
  std::string import_call;
  std::optional<commands::Reply> reply;
};

const std::string question = "confirm@:Süren bir işlem var. Çıkılsın mı? [Çık|Vazgeç]";

TEST_F(Quit, WithNothingRunningQuitsAtOnce) {
  on_tray_menu_event(shell, "quit", work);
  EXPECT_EQ(shell.log, std::vector<std::string>{"exit 0"});
  EXPECT_TRUE(shell.scripted.calls.empty());
}

// The import ends while the question is open: nothing is left to cut short, so the
// program ends then; the late answer changes nothing.
TEST_F(Quit, WorkThatEndsWhileAskingQuitsWithoutTheAnswer) {
  start_import();
  on_tray_menu_event(shell, "quit", work);
  ASSERT_EQ(shell.scripted.held.size(), 1u);
  wait_for_reply();
  EXPECT_TRUE(reply->success) << reply->json;
  EXPECT_EQ(shell.log, std::vector<std::string>{"exit 0"});
  std::exchange(shell.scripted.held, {}).front()(false);
  EXPECT_EQ(shell.log, std::vector<std::string>{"exit 0"});
  EXPECT_EQ(stored(), 1u);
}

TEST_F(Quit, DuringAnImportAsksOnceAndNoLetsTheImportFinish) {
  start_import();
  on_tray_menu_event(shell, "quit", work);
  on_tray_menu_event(shell, "quit", work);  // the question is already open
  EXPECT_EQ(shell.scripted.calls, std::vector<std::string>{question});
  ASSERT_EQ(shell.scripted.held.size(), 1u);
  EXPECT_TRUE(shell.log.empty()) << "nothing ends before the answer";

  std::exchange(shell.scripted.held, {}).front()(false);
  wait_for_reply();
  EXPECT_TRUE(reply->success) << reply->json;
  EXPECT_TRUE(shell.log.empty());
  EXPECT_EQ(stored(), 1u);
  EXPECT_FALSE(bridge.long_command_running());
}

TEST_F(Quit, DuringAnImportYesCancelsItCleanlyAndQuits) {
  start_import();
  ASSERT_TRUE(bridge.long_command_running());
  on_tray_menu_event(shell, "quit", work);
  ASSERT_EQ(shell.scripted.held.size(), 1u);

  std::exchange(shell.scripted.held, {}).front()(true);
  EXPECT_EQ(shell.log, std::vector<std::string>{"exit 0"});
  wait_for_reply();
  EXPECT_EQ(*reply, (commands::Reply{false, "\"İşlem iptal edildi.\""}));
  EXPECT_EQ(stored(), 0u) << "the cancelled import left a sealed file";
  if (std::filesystem::exists(dirs.index())) {
    EXPECT_EQ(test::read_file(dirs.index()), "[]");
  }
}

// `dervalon --quit` handed to the running instance quits as "Çıkış" does: at once
// with nothing running, after the same question while an import runs. Other later
// launches show a window and never quit.
TEST_F(Quit, ALaterLaunchWithQuitQuitsAsTheTrayDoes) {
  const std::vector<std::string> quit_launch = {"/usr/bin/dervalon", "--quit"};
  const auto exits = [this] { return std::ranges::count(shell.log, std::string("exit 0")); };
  on_later_launch(shell, std::vector<std::string>{"/usr/bin/dervalon", "--vault"}, work);
  EXPECT_EQ(exits(), 0);
  start_import();
  on_later_launch(shell, quit_launch, work);
  EXPECT_EQ(shell.scripted.calls.back(), question);
  ASSERT_EQ(shell.scripted.held.size(), 1u);
  EXPECT_EQ(exits(), 0) << "nothing ends before the answer";
  std::exchange(shell.scripted.held, {}).front()(false);
  wait_for_reply();
  EXPECT_EQ(exits(), 0);

  on_later_launch(shell, quit_launch, work);
  EXPECT_EQ(exits(), 1);
}

// Closing a window: with a tray icon shown, or another window visible, it goes; the
// last visible one without a tray quits, asking first while an import runs.
TEST_F(Quit, WithoutATrayClosingTheLastVisibleWindowQuits) {
  const auto exits = [this] { return std::ranges::count(shell.log, std::string("exit 0")); };
  ASSERT_TRUE(open_workspace_window(shell));
  ASSERT_TRUE(open_vault_window(shell));
  EXPECT_TRUE(window_may_close(shell, "main", work));
  ASSERT_TRUE(shell.hide_window("vault"));
  shell.tray_shown = true;
  EXPECT_TRUE(window_may_close(shell, "main", work));
  EXPECT_EQ(exits(), 0);

  shell.tray_shown = false;
  start_import();
  EXPECT_FALSE(window_may_close(shell, "main", work));
  EXPECT_EQ(shell.scripted.calls.back(), question);
  ASSERT_EQ(shell.scripted.held.size(), 1u);
  std::exchange(shell.scripted.held, {}).front()(false);
  wait_for_reply();
  EXPECT_EQ(exits(), 0);
  EXPECT_TRUE(window_may_close(shell, "main", work)) << "with nothing running it closes";
  EXPECT_EQ(exits(), 1);
}

}  // namespace
}  // namespace dervalon::shell

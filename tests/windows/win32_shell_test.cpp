// The Win32 shell and single-instance guard in this process, under Wine with a display
// of the test's own: the handoff's acceptance rules and roles, the tray menu as the
// program builds it, and how a window hosts its web content.
#include <gtest/gtest.h>

// windows.h comes before the other Win32 headers, which need its types.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/app_handle.hpp"
#include "shell/page_bridge.hpp"
#include "shell/platform/win32/win32_shell.hpp"
#include "shell/platform/windows/single_instance_guard.hpp"
#include "shell/platform/windows/wide_text.hpp"
#include "shell/tray.hpp"
#include "shell/windows.hpp"

namespace dervalon::shell {
namespace {

using namespace std::chrono_literals;

// An identifier of this test process's own, so that parallel runs never meet.
std::string test_identifier(std::string_view what) {
  return "test.dervalon." + std::string(what) + "." + std::to_string(GetCurrentProcessId());
}

// Runs this thread's messages until `done` holds or 20 seconds have passed (Wine is slow
// on a loaded machine).
template <typename Done>
bool pump_until(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

TEST(HandoffAcceptance, OnlyTheTagAndAPayloadWithItsNulWithin64KiB) {
  const std::string nul(1, '\0');
  const std::string before_limit = std::string(max_handoff_bytes - 1, 'x') + nul;
  const std::string at_limit = std::string(max_handoff_bytes, 'x') + nul;
  struct Case {
    const char* what;
    std::uintptr_t tag;
    std::string data;
    std::optional<Handoff> expected;
  };
  const std::vector<Case> cases = {
      {"payload", 1542, "C:\\w|a.exe|--x" + nul, Handoff{"C:\\w", {"a.exe", "--x"}}},
      {"bytes after the NUL", 1542, "C:\\|a.exe" + nul + "|more", Handoff{"C:\\", {"a.exe"}}},
      {"only the NUL", 1542, nul, Handoff{"", {}}},
      {"last possible NUL", 1542, before_limit,
       Handoff{std::string(max_handoff_bytes - 1, 'x'), {}}},
      {"another tag", 1541, "C:\\|a.exe" + nul, std::nullopt},
      {"tag zero", 0, "C:\\|a.exe" + nul, std::nullopt},
      {"no NUL", 1542, "C:\\|a.exe", std::nullopt},
      {"empty", 1542, "", std::nullopt},
      {"NUL past 64 KiB", 1542, at_limit, std::nullopt},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(windows::accept_handoff(item.tag, item.data), item.expected) << item.what;
  }
}

TEST(InstanceNames, DerivedFromTheIdentifier) {
  const windows::InstanceNames names = windows::instance_names("app.kelo.workspace");
  EXPECT_EQ(names.mutex, L"app.kelo.workspace-sim");
  EXPECT_EQ(names.window_class, L"app.kelo.workspace-sic");
  EXPECT_EQ(names.window_title, L"app.kelo.workspace-siw");
}

TEST(Win32Guard, ALaterLaunchHandsItsArgumentsToTheRunningInstance) {
  const std::string identifier = test_identifier("handoff");
  auto primary = windows::Win32SingleInstanceGuard::acquire(identifier, {});
  ASSERT_TRUE(primary) << primary.error();
  ASSERT_EQ((*primary)->role(), GuardRole::primary);
  std::vector<std::vector<std::string>> received;
  (*primary)->listen([&](std::vector<std::string> args, std::string cwd) {
    received.push_back(std::move(args));
    EXPECT_EQ(cwd, windows::current_dir_for_handoff());
  });

  // The later launch blocks until the running instance has handled the handoff, so it
  // runs on a thread of its own while this one pumps the message window's messages.
  const std::vector<std::string> argv = {"C:\\dervalon.exe", "--vault", "Şifre ğ|ü"};
  std::atomic<bool> finished = false;
  std::optional<GuardRole> later_role;
  bool delivered = false;
  std::thread later([&] {
    auto guard = windows::Win32SingleInstanceGuard::acquire(identifier, argv);
    if (guard) {
      later_role = (*guard)->role();
      delivered = (*guard)->delivered();
    }
    finished = true;
  });
  EXPECT_TRUE(pump_until([&] { return finished.load(); }));
  later.join();
  EXPECT_EQ(later_role, GuardRole::handed_over);
  EXPECT_TRUE(delivered);
  // An argument holding "|" is split apart, as the payload's format has it.
  const std::vector<std::vector<std::string>> expected = {
      {"C:\\dervalon.exe", "--vault", "Şifre ğ", "ü"}};
  EXPECT_EQ(received, expected);
}

TEST(Win32Guard, MessagesThatAreNotHandoffsAreIgnored) {
  const std::string identifier = test_identifier("malformed");
  auto primary = windows::Win32SingleInstanceGuard::acquire(identifier, {});
  ASSERT_TRUE(primary) << primary.error();
  int calls = 0;
  (*primary)->listen([&](std::vector<std::string>, std::string) { ++calls; });
  const windows::InstanceNames names = windows::instance_names(identifier);
  HWND window = FindWindowW(names.window_class.c_str(), names.window_title.c_str());
  ASSERT_NE(window, nullptr);

  struct Message {
    ULONG_PTR tag;
    std::string data;
  };
  const std::vector<Message> messages = {
      {1541, std::string("C:\\|a.exe") + '\0'},
      {1542, "C:\\|a.exe"},
      {1542, std::string(max_handoff_bytes, 'x') + '\0'},
      {1542, std::string("C:\\|a.exe") + '\0'},  // the one real handoff
  };
  std::vector<LRESULT> answers;
  std::atomic<bool> finished = false;
  std::thread sender([&] {
    for (const Message& message : messages) {
      COPYDATASTRUCT data{};
      data.dwData = message.tag;
      data.cbData = static_cast<DWORD>(message.data.size());
      data.lpData = const_cast<char*>(message.data.data());
      DWORD_PTR answer = 0;
      SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                          5000, &answer);
      answers.push_back(static_cast<LRESULT>(answer));
    }
    finished = true;
  });
  EXPECT_TRUE(pump_until([&] { return finished.load(); }));
  sender.join();
  EXPECT_EQ(answers, (std::vector<LRESULT>{FALSE, FALSE, FALSE, TRUE}));
  EXPECT_EQ(calls, 1);
}

TEST(Win32Guard, AMutexWithoutAMessageWindowMakesAnOrdinaryInstance) {
  const std::string identifier = test_identifier("ordinary");
  // Another process's mutex as a crashed or starting instance leaves it: no window.
  HANDLE taken = CreateMutexW(nullptr, TRUE, windows::instance_names(identifier).mutex.c_str());
  ASSERT_NE(taken, nullptr);
  auto guard = windows::Win32SingleInstanceGuard::acquire(identifier, {}, {.find_retry = 100ms});
  ASSERT_TRUE(guard) << guard.error();
  EXPECT_EQ((*guard)->role(), GuardRole::ordinary);
  CloseHandle(taken);
}

// The program's window commands, a probe that is never asked, and no data folder: what a
// page bridge needs to exist. No page calls run in these tests.
class NoDirs final : public vault::AppDirs {
 public:
  std::expected<std::filesystem::path, std::string> data_dir() const override {
    return std::unexpected(std::string("none"));
  }
  std::expected<std::filesystem::path, std::string> runtime_dir() const override {
    return std::unexpected(std::string("none"));
  }
};
class NoProbe final : public commands::LocalAiProbe {
 public:
  local_ai::LocalAiStatus status() override { return {}; }
};

// What a window did to its content, in order.
struct ContentLog {
  std::vector<std::string> calls;
  HWND window = nullptr;
  std::string label;
};

class RecordingContent final : public win32::WebContent {
 public:
  explicit RecordingContent(ContentLog& log) : m_log(log) {}
  ~RecordingContent() override {
    // The window still exists while its content goes.
    m_log.calls.push_back(IsWindow(m_log.window) ? "gone, window alive" : "gone, window dead");
  }
  void resize(const RECT& client) override {
    m_log.calls.push_back("resize " + std::to_string(client.right - client.left) + "x" +
                          std::to_string(client.bottom - client.top));
  }
  void window_moved() override {}
  void set_visible(bool visible) override { m_log.calls.push_back(visible ? "visible" : "hidden"); }
  void focus() override {}
  void send_page_event(std::string_view event, std::string_view detail) override {
    m_log.calls.push_back("event " + std::string(event) + " " + std::string(detail));
  }

 private:
  ContentLog& m_log;
};

// Content that records into `log`, and keeps in `seen` the host it was made for.
win32::WebContentFactory recording_factory(ContentLog& log, win32::WebContentHost& seen) {
  return [&log, &seen](const win32::WebContentHost& host)
             -> std::expected<std::unique_ptr<win32::WebContent>, std::string> {
    seen = host;
    log.window = host.window;
    log.label = host.settings.label;
    return std::make_unique<RecordingContent>(log);
  };
}

class Win32ShellTest : public ::testing::Test {
 protected:
  void make_shell(win32::WebContentFactory factory) {
    auto created = win32::Win32Shell::create(test_identifier("shell"), std::move(factory));
    ASSERT_TRUE(created) << created.error();
    shell = std::move(*created);
    windows.emplace(*shell);
    app.emplace(commands::AppHandle{dirs, *windows, probe});
    bridge.emplace(*shell, *app, "key");
    shell->set_bridge(&*bridge);
  }

  NoDirs dirs;
  NoProbe probe;
  std::unique_ptr<win32::Win32Shell> shell;
  std::optional<ShellWindowCommands> windows;
  std::optional<commands::AppHandle> app;
  std::optional<PageBridge> bridge;
};

// The open popup menu of this process, if any.
HWND open_popup_menu() {
  HWND menu = FindWindowW(L"#32768", nullptr);
  return menu != nullptr && IsWindowVisible(menu) ? menu : nullptr;
}

TEST_F(Win32ShellTest, TheTrayMenuHasTheProgramsThreeItemsAndOpensOnlyOnRightClick) {
  make_shell({});
  std::vector<std::string> items;
  bool vault_opened = false;
  bool menu_after_left_click = true;
  shell->on_started([&] {
    ASSERT_TRUE(create_tray(*shell));
    // A left click, its double click and the keyboard's select: no menu.
    for (UINT event : {static_cast<UINT>(WM_LBUTTONUP), static_cast<UINT>(WM_LBUTTONDBLCLK),
                       static_cast<UINT>(NIN_SELECT)}) {
      SendMessageW(shell->shell_window(), win32::tray_callback_message, 0,
                   MAKELPARAM(event, win32::tray_icon_id));
    }
    menu_after_left_click = open_popup_menu() != nullptr;
    // The menu opens modally inside the message below; a second thread reads it and
    // chooses its second item with the keyboard.
    std::thread chooser([&] {
      HWND popup = nullptr;
      for (int n = 0; n < 800 && popup == nullptr; ++n) {
        std::this_thread::sleep_for(25ms);
        popup = open_popup_menu();
      }
      if (popup == nullptr) return;
      auto menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
      for (int n = 0; n < GetMenuItemCount(menu); ++n) {
        wchar_t text[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(n), text, 64, MF_BYPOSITION);
        items.push_back(windows::to_utf8_lossy(text));
      }
      PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
      PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
      PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
    });
    SendMessageW(shell->shell_window(), win32::tray_callback_message, 0,
                 MAKELPARAM(WM_CONTEXTMENU, win32::tray_icon_id));
    chooser.join();
    // The menu's handler is the program's: "Yerel Kasa" opens the vault window.
    vault_opened = shell->has_window("vault");
    shell->exit(0);
  });
  EXPECT_EQ(shell->run(), 0);
  EXPECT_FALSE(menu_after_left_click);
  EXPECT_EQ(items, (std::vector<std::string>{"Çalışma Alanı", "Yerel Kasa", "Çıkış"}));
  EXPECT_TRUE(vault_opened);
}

TEST_F(Win32ShellTest, AWindowHostsItsContentFromCreationToDestruction) {
  ContentLog log;
  win32::WebContentHost seen;
  make_shell(recording_factory(log, seen));
  int code = -1;
  shell->on_started([&] {
    ASSERT_TRUE(open_vault_window(*shell));
    HWND window = shell->window_handle("vault");
    EXPECT_EQ(seen.window, window);
    EXPECT_EQ(seen.bridge, &*bridge);
    EXPECT_EQ(seen.shell, shell.get());
    EXPECT_EQ(seen.settings.title, "DERVALON • Yerel Kasa");
    EXPECT_EQ(seen.settings.content.kind, PageContent::Kind::builtin_page);
    shell->send_page_event("vault", "dervalon-progress", "{}");
    ASSERT_TRUE(shell->hide_window("vault"));
    // A hidden window still counts as open: nothing ends.
    ASSERT_TRUE(shell->show_window("vault"));
    PostMessageW(window, WM_CLOSE, 0, 0);
  });
  code = shell->run();
  // The last window's close ended the loop with 0.
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(shell->has_window("vault"));
  ASSERT_FALSE(log.calls.empty());
  // At 96 DPI the client area is the logical size.
  EXPECT_EQ(log.calls.front(), "resize 1180x760");
  const std::vector<std::string> tail(log.calls.end() - 1, log.calls.end());
  EXPECT_EQ(tail, std::vector<std::string>{"gone, window alive"});
  EXPECT_NE(std::find(log.calls.begin(), log.calls.end(), "event dervalon-progress {}"),
            log.calls.end());
  EXPECT_NE(std::find(log.calls.begin(), log.calls.end(), "hidden"), log.calls.end());
}

TEST_F(Win32ShellTest, APageNotificationShowsOnTheTrayAndItsClickBringsTheWindowBack) {
  ContentLog log;
  win32::WebContentHost seen;
  make_shell(recording_factory(log, seen));
  bool clicked = false;
  bool visible_after_click = false;
  shell->on_started([&] {
    ASSERT_TRUE(create_tray(*shell));
    ASSERT_TRUE(open_vault_window(*shell));
    ASSERT_TRUE(shell->hide_window("vault"));
    ASSERT_TRUE(seen.notify);
    seen.notify("example.com: Başlık", "metin", [&] { clicked = true; });
    SendMessageW(shell->shell_window(), win32::tray_callback_message, 0,
                 MAKELPARAM(NIN_BALLOONUSERCLICK, win32::tray_icon_id));
    visible_after_click = IsWindowVisible(shell->window_handle("vault")) != FALSE;
    shell->exit(0);
  });
  EXPECT_EQ(shell->run(), 0);
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(visible_after_click);
}

TEST_F(Win32ShellTest, ContentThatCannotBeMadeLeavesNoWindow) {
  make_shell([](const win32::WebContentHost&)
                 -> std::expected<std::unique_ptr<win32::WebContent>, std::string> {
    return std::unexpected(std::string("no web view here"));
  });
  const auto opened = open_vault_window(*shell);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "no web view here");
  EXPECT_FALSE(shell->has_window("vault"));
  EXPECT_EQ(FindWindowW(win32::window_class_name, L"DERVALON • Yerel Kasa"), nullptr);
}

TEST_F(Win32ShellTest, WorkPostedFromOtherThreadsRunsInOrderOnTheUiThread) {
  make_shell({});
  const DWORD ui_thread = GetCurrentThreadId();
  std::vector<int> order;
  bool all_on_ui = true;
  shell->on_started([&] {
    std::thread poster([&] {
      for (int n = 0; n < 500; ++n) {
        shell->post_to_ui([&, n] {
          order.push_back(n);
          all_on_ui = all_on_ui && GetCurrentThreadId() == ui_thread;
        });
      }
      shell->post_to_ui([&] { shell->exit(7); });
    });
    poster.join();
  });
  EXPECT_EQ(shell->run(), 7);
  ASSERT_EQ(order.size(), 500U);
  for (int n = 0; n < 500; ++n) EXPECT_EQ(order[static_cast<std::size_t>(n)], n);
  EXPECT_TRUE(all_on_ui);
}

}  // namespace
}  // namespace dervalon::shell

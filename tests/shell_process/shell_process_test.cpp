// The real `dervalon` program as a process on a virtual X display with its own session
// bus: start-up, failed start-up, second launches, closing the last window and link
// clicks in the workspace window. The workspace page comes from a server in this test.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dervalon/identity.hpp"
#include "harness.hpp"

namespace dervalon::test::desktop {
namespace {

constexpr const char* workspace_title = "DERVALON";

// Names a parameterised case after the `name` of its table row.
template <typename Row>
std::string case_name(const ::testing::TestParamInfo<Row>& row) {
  return row.param.name;
}

// A page that reports to its server when it has loaded, so a test knows the page and its
// scripts run; its own title differs from the window's.
const std::string workspace_page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Test workspace</title></head>
<body><p>Workspace</p>
<script>addEventListener("load", () => fetch("/ready"));</script>
</body></html>)";

class ShellProcess : public ::testing::Test {
 protected:
  void SetUp() override { server.set_page("/workspace", workspace_page); }

  [[nodiscard]] std::string workspace_url() const { return server.origin() + "/workspace"; }

  std::unique_ptr<Launch> launch(std::optional<std::string> web_url,
                                 const std::vector<std::string>& extra_args = {}) {
    std::vector<std::string> argv = {DERVALON_PROGRAM};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    return std::make_unique<Launch>(argv, home.environment(std::move(web_url)),
                                    home.launch_folder());
  }

  std::unique_ptr<Launch> launch_workspace(const std::vector<std::string>& extra_args = {}) {
    return launch(workspace_url(), extra_args);
  }

  // Waits until the launch shows exactly one visible window with the workspace title;
  // 0 when it does not (or ends first).
  WindowId wait_for_workspace_window(Launch& program) {
    WindowId found = 0;
    eventually([&] {
      if (!program.running()) return true;
      const auto windows = visible_windows(workspace_title, program.pid());
      if (windows.size() == 1) found = windows.front();
      return found != 0;
    });
    return found;
  }

  // Starts the program on the workspace page and waits for its window and the page.
  WindowId start_workspace(std::unique_ptr<Launch>& program) {
    program = launch_workspace();
    const WindowId window = wait_for_workspace_window(*program);
    EXPECT_NE(window, 0u) << "no workspace window; standard error:\n" << program->err_so_far();
    EXPECT_TRUE(requested(server, "/ready"))
        << "the workspace page did not load; requests: "
        << ::testing::PrintToString(server.requests()) << "\nstandard error:\n"
        << program->err_so_far();
    return window;
  }

  PrivateHome home;
  RoutedServer server;
  XSession x;
};

// --- Start-up ---------------------------------------------------------------------------

TEST_F(ShellProcess, StartUpShowsOneWorkspaceWindowOnTheConfiguredAddress) {
  MapWatcher maps;
  std::unique_ptr<Launch> program;
  const WindowId window = start_workspace(program);
  ASSERT_NE(window, 0u);

  EXPECT_EQ(maps.shown(), std::vector<WindowId>{window}) << "start-up shows one window only";

  EXPECT_EQ(server.count_target("/workspace"), 1);
  EXPECT_EQ(visible_windows(workspace_title), std::vector<WindowId>{window})
      << "exactly one window titled DERVALON on the whole display";
  EXPECT_EQ(window_size(window), (Size{1440, 900}));

  const std::string properties = window_properties(
      window, {"_NET_WM_NAME", "WM_NAME", "WM_NORMAL_HINTS", "_NET_WM_PID", "WM_CLASS"});
  EXPECT_NE(properties.find("_NET_WM_NAME(UTF8_STRING) = \"DERVALON\"\n"), std::string::npos)
      << properties;
  // Instance and class name are the identifier, as the desktop entry's StartupWMClass says.
  EXPECT_NE(properties.find(std::string("WM_CLASS(STRING) = \"") + DERVALON_IDENTIFIER + "\", \"" +
                            DERVALON_IDENTIFIER + "\"\n"),
            std::string::npos)
      << properties;
  EXPECT_NE(properties.find("program specified minimum size: 980 by 680\n"), std::string::npos)
      << properties;
  EXPECT_NE(properties.find("_NET_WM_PID(CARDINAL) = " + std::to_string(program->pid()) + "\n"),
            std::string::npos)
      << properties;
  EXPECT_TRUE(program->running());
}

TEST_F(ShellProcess, VersionIsAnsweredWithoutStartingOrHandingOver) {
  // A running instance must not be asked to raise its window by a version query.
  std::unique_ptr<Launch> running;
  ASSERT_NE(start_workspace(running), 0u);
  MapWatcher maps;

  auto query = launch(workspace_url(), {"--version"});
  const auto ended = query->wait_for();
  ASSERT_TRUE(ended.has_value()) << "dervalon --version did not end";
  EXPECT_EQ(ended->exit_code, 0) << ended->err;
  EXPECT_EQ(ended->out, std::string("dervalon (DERVALON) ") + DERVALON_VERSION +
                            "\nCopyright (C) kelo. All rights reserved.\n");
  EXPECT_EQ(ended->err, "");
  EXPECT_EQ(maps.shown(), std::vector<WindowId>{});
  EXPECT_EQ(server.count_target("/workspace"), 1);
  EXPECT_TRUE(running->running());
}

// --- Failed start-up --------------------------------------------------------------------

struct BadAddress {
  const char* name;
  const char* value;
  const char* description;  // the URL parser's description of the fault
};

class UnparsableWorkspaceAddress : public ShellProcess,
                                   public ::testing::WithParamInterface<BadAddress> {};

TEST_P(UnparsableWorkspaceAddress, EndsWith101AndTheSetupErrorAndShowsNoWindow) {
  MapWatcher maps;
  auto program = launch(std::string(GetParam().value));
  const auto ended = program->wait_for();
  ASSERT_TRUE(ended.has_value()) << "the program did not end";

  EXPECT_EQ(ended->exit_code, 101);
  EXPECT_EQ(ended->err, std::string("Failed to setup app: error encountered during setup hook: "
                                    "Çalışma alanı adresi geçersiz: ") +
                            GetParam().description + "\n");
  EXPECT_EQ(ended->out, "");
  EXPECT_EQ(maps.shown(), std::vector<WindowId>{}) << "a window was shown at some point";
  EXPECT_EQ(visible_windows(workspace_title), std::vector<WindowId>{});
  EXPECT_TRUE(server.requests().empty()) << "nothing may be loaded";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnparsableWorkspaceAddress,
    ::testing::Values(BadAddress{"Empty", "", "relative URL without a base"},
                      BadAddress{"NoScheme", "not a url", "relative URL without a base"},
                      BadAddress{"BareHost", "127.0.0.1", "relative URL without a base"},
                      BadAddress{"EmptyHost", "http://", "empty host"},
                      BadAddress{"DomainCharacter", "http://exa<mple.com/",
                                 "invalid domain character"},
                      BadAddress{"Port", "http://127.0.0.1:65536/", "invalid port number"},
                      BadAddress{"IPv4", "http://1.2.3.4.5/", "invalid IPv4 address"},
                      BadAddress{"IPv6", "http://[::1/", "invalid IPv6 address"}),
    case_name<BadAddress>);

// --- Second launches --------------------------------------------------------------------

struct LaterLaunch {
  const char* name;
  std::vector<std::string> args;
};

class SecondLaunch : public ShellProcess, public ::testing::WithParamInterface<LaterLaunch> {};

// A second launch ends with 0 without a window of its own, and the running instance
// raises and focuses its existing workspace window without reloading its page.
TEST_P(SecondLaunch, EndsWithZeroAndTheRunningInstanceRaisesItsWorkspaceWindow) {
  std::unique_ptr<Launch> first;
  const WindowId window = start_workspace(first);
  ASSERT_NE(window, 0u);

  // A window of the test's own now covers the screen and holds the focus.
  const WindowId cover = x.cover_screen();
  ASSERT_TRUE(eventually([&] { return x.topmost() == cover && x.focused() == cover; }));

  MapWatcher maps;
  auto second = launch_workspace(GetParam().args);
  const auto ended = second->wait_for();
  ASSERT_TRUE(ended.has_value()) << "the second launch did not end";
  EXPECT_EQ(ended->exit_code, 0) << ended->err;

  EXPECT_TRUE(eventually([&] { return x.topmost() == window; }))
      << "the workspace window was not raised";
  EXPECT_TRUE(eventually([&] { return x.focused() == window; }))
      << "the workspace window did not get the focus";
  EXPECT_EQ(maps.shown(), std::vector<WindowId>{}) << "a window was shown during the handoff";
  EXPECT_EQ(visible_windows(workspace_title), std::vector<WindowId>{window});
  EXPECT_TRUE(first->running());
  EXPECT_EQ(server.count_target("/workspace"), 1) << "the workspace page was loaded again";
}

INSTANTIATE_TEST_SUITE_P(Arguments, SecondLaunch,
                         ::testing::Values(LaterLaunch{"WithoutArguments", {}},
                                           LaterLaunch{"WithWorkspaceOption", {"--workspace"}},
                                           LaterLaunch{"WithUnknownArguments",
                                                       {"belge.pdf", "--vualt"}}),
                         case_name<LaterLaunch>);

TEST_F(ShellProcess, EightLaunchesAtOnceLeaveOneRunningInstance) {
  constexpr std::size_t launches = 8;
  MapWatcher maps;
  std::vector<std::unique_ptr<Launch>> programs;
  for (std::size_t i = 0; i < launches; ++i) programs.push_back(launch_workspace());

  const auto still_running = [&] {
    std::vector<Launch*> running;
    for (auto& program : programs) {
      if (program->running()) running.push_back(program.get());
    }
    return running;
  };
  ASSERT_TRUE(eventually([&] { return still_running().size() <= 1; }))
      << still_running().size() << " launches are still running";
  const auto survivors = still_running();
  ASSERT_EQ(survivors.size(), 1u) << "no launch kept running";
  Launch& survivor = *survivors.front();

  for (auto& program : programs) {
    if (program.get() == &survivor) continue;
    const Ended ended = program->ended();
    EXPECT_EQ(ended.exit_code, 0) << ended.err;
  }
  const WindowId window = wait_for_workspace_window(survivor);
  ASSERT_NE(window, 0u) << survivor.err_so_far();
  EXPECT_EQ(visible_windows(workspace_title), std::vector<WindowId>{window});
  // A window shown by a launch that has ended would be gone now.
  for (const WindowId shown : maps.shown()) {
    EXPECT_TRUE(x.is_viewable(shown)) << "window " << shown << " was shown and is gone";
  }
  EXPECT_TRUE(requested(server, "/workspace"));
  EXPECT_EQ(server.count_target("/workspace"), 1) << "only one workspace page may load";
}

// Without a session runtime folder, the guard's lock and socket live in a private folder
// of the user's state folder, never in the cache folder (which WebKit's sandbox lets the
// web processes write), and the guard works there as anywhere: a later launch hands
// over, and after the running instance is killed the next launch takes over.
TEST_F(ShellProcess, WithoutARuntimeFolderTheGuardKeepsOutOfTheCacheFolder) {
  auto env = home.environment(workspace_url());
  env.erase("XDG_RUNTIME_DIR");
  const auto start = [&] {
    return std::make_unique<Launch>(std::vector<std::string>{DERVALON_PROGRAM}, env,
                                    home.launch_folder());
  };
  auto first = start();
  const WindowId window = wait_for_workspace_window(*first);
  ASSERT_NE(window, 0u) << first->err_so_far();

  const std::string identifier = DERVALON_IDENTIFIER;
  const auto run = home.folder("state") / identifier / "run";
  EXPECT_TRUE(std::filesystem::exists(run / (identifier + "-sim.lock")));
  EXPECT_TRUE(std::filesystem::exists(run / (identifier + "-siw.sock")));
  EXPECT_EQ(std::filesystem::status(run).permissions(), std::filesystem::perms::owner_all);
  // Nothing of the guard anywhere under the cache folder.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.folder("cache"))) {
    EXPECT_EQ(entry.path().filename().string().find(identifier + "-si"), std::string::npos)
        << entry.path();
  }
  EXPECT_FALSE(std::filesystem::exists(home.folder("cache") / identifier / "run"));

  auto second = start();
  const auto ended = second->wait_for();
  ASSERT_TRUE(ended.has_value()) << "the second launch did not end";
  EXPECT_EQ(ended->exit_code, 0) << ended->err;

  // A crash leaves the lock file and the socket behind: the next launch starts anew.
  first->kill();
  ASSERT_TRUE(first->wait_for().has_value()) << "the killed instance did not end";
  auto after_crash = start();
  EXPECT_NE(wait_for_workspace_window(*after_crash), 0u) << after_crash->err_so_far();
  EXPECT_TRUE(after_crash->running());
}

// --- Closing ----------------------------------------------------------------------------

TEST_F(ShellProcess, ClosingTheLastWindowEndsTheProcessWithZero) {
  std::unique_ptr<Launch> program;
  const WindowId window = start_workspace(program);
  ASSERT_NE(window, 0u);

  x.request_close(window);
  const auto ended = program->wait_for();
  ASSERT_TRUE(ended.has_value()) << "the program kept running after its last window closed";
  EXPECT_EQ(ended->exit_code, 0) << ended->err;
  EXPECT_EQ(visible_windows(workspace_title), std::vector<WindowId>{});
}

// --- The workspace as a desktop web app ------------------------------------------------

TEST_F(ShellProcess, ALoginSurvivesARestartAndLivesInTheApplicationsFolders) {
  // The page reports the cookies it finds, then logs in.
  server.set_page("/workspace", R"(<!doctype html><meta charset="utf-8"><title>Login</title>
<script>
fetch("/seen?" + encodeURIComponent(document.cookie)).then(() => {
  document.cookie = "oturum=abc123; max-age=3600; path=/";
  return fetch("/logged-in");
}).then(() => fetch("/ready"));
</script>)");
  std::unique_ptr<Launch> first;
  const WindowId window = start_workspace(first);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(requested(server, "/logged-in"));
  EXPECT_EQ(server.count_target("/seen?"), 1);
  x.request_close(window);
  const auto ended = first->wait_for();
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->exit_code, 0) << ended->err;

  std::unique_ptr<Launch> second = launch_workspace();
  EXPECT_TRUE(requested(server, "/seen?oturum%3Dabc123"))
      << ::testing::PrintToString(server.requests()) << "\n"
      << second->err_so_far();

  const std::string identifier(dervalon::identity::identifier);
  EXPECT_TRUE(std::filesystem::exists(home.folder("data") / identifier / "web" / "cookies.sqlite"));
  EXPECT_TRUE(std::filesystem::is_directory(home.folder("cache") / identifier / "web"));
  for (const char* area : {"data", "cache"}) {
    EXPECT_FALSE(std::filesystem::exists(home.folder(area) / "dervalon")) << area;
  }
}

TEST_F(ShellProcess, AWindowThePageOpensGoesToTheSystemsBrowser) {
  home.install_address_handler();
  server.set_page("/workspace", R"HTML(<!doctype html><meta charset="utf-8"><title>Open</title>
<style>html, body, button { margin: 0; width: 100%; height: 100%; }</style>
<button onclick="window.open('https://example.com/yeni?x=1'); fetch('/clicked')">aç</button>
<script>addEventListener("load", () => fetch("/ready"));
addEventListener("pagehide", () => navigator.sendBeacon("/left"));</script>)HTML");
  std::unique_ptr<Launch> program;
  const WindowId window = start_workspace(program);
  ASSERT_NE(window, 0u);
  ASSERT_EQ(run_tool({"xdotool", "mousemove", "--window", std::to_string(window), "720", "450",
                      "click", "1"})
                .exit_code,
            0);
  ASSERT_TRUE(requested(server, "/clicked"));
  EXPECT_TRUE(eventually([&] { return !home.opened_addresses().empty(); }))
      << program->err_so_far();
  EXPECT_EQ(home.opened_addresses(), std::vector<std::string>{"https://example.com/yeni?x=1"});
  EXPECT_EQ(server.count_target("/left"), 0);
  EXPECT_EQ(visible_windows(workspace_title, program->pid()), std::vector<WindowId>{window});
}

// --- Link clicks ------------------------------------------------------------------------

struct LinkClick {
  const char* name;
  const char* href;    // "{origin}" stands for the test server's origin
  const char* target;  // the anchor's target attribute, empty for none
  const char* keys;    // keys held during the click (xdotool names), empty for none
  // What the system's default handler is given ("{origin}" as above), empty when
  // the click is the page's own: the window then follows the link.
  const char* opened;
};

std::string with_origin(std::string text, const std::string& origin) {
  if (const auto at = text.find("{origin}"); at != std::string::npos) text.replace(at, 8, origin);
  return text;
}

class WorkspaceLinkClick : public ShellProcess, public ::testing::WithParamInterface<LinkClick> {
 protected:
  // A page that is one link over its whole area, that tells its server when a
  // click reached it and when the page is left.
  std::string link_page() const {
    const std::string target =
        GetParam().target[0] == '\0' ? "" : " target=\"" + std::string(GetParam().target) + "\"";
    return R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Links</title>
<style>html, body { margin: 0; height: 100%; } a { display: block; height: 100%; }</style>
</head><body><a href=")" +
           with_origin(GetParam().href, server.origin()) + "\"" + target + R"(>link</a>
<script>
addEventListener("load", () => fetch("/ready"));
addEventListener("click", () => fetch("/clicked"));
addEventListener("pagehide", () => navigator.sendBeacon("/left"));
</script></body></html>)";
  }

  // Whether the link's address was asked for, over plain HTTP or as a TLS handshake.
  bool link_followed() const {
    return server.count_target("/other") > 0 || server.tls_attempts() > 0;
  }
};

TEST_P(WorkspaceLinkClick, LinksThatOpenElsewhereGoToTheSystemsHandler) {
  home.install_address_handler();
  server.set_page("/workspace", link_page());
  std::unique_ptr<Launch> program;
  const WindowId window = start_workspace(program);
  ASSERT_NE(window, 0u);

  std::vector<std::string> argv = {"xdotool", "mousemove", "--window", std::to_string(window),
                                   "720",     "450"};
  const std::string keys = GetParam().keys;
  if (!keys.empty()) argv.insert(argv.end(), {"keydown", keys});
  argv.insert(argv.end(), {"click", "1"});
  if (!keys.empty()) argv.insert(argv.end(), {"keyup", keys});
  ASSERT_EQ(run_tool(argv).exit_code, 0);

  const std::string opened = with_origin(GetParam().opened, server.origin());
  // A followed link may cancel the page's report of the click, so only a page
  // that stays is asked for it.
  if (!opened.empty()) {
    ASSERT_TRUE(requested(server, "/clicked")) << ::testing::PrintToString(server.requests());
  }
  if (opened.empty()) {
    EXPECT_TRUE(eventually([&] { return link_followed(); }))
        << "the click did not reach the page; requests: "
        << ::testing::PrintToString(server.requests());
    EXPECT_EQ(home.opened_addresses(), std::vector<std::string>{});
  } else {
    EXPECT_TRUE(eventually([&] { return !home.opened_addresses().empty(); }))
        << "nothing was handed to the system; standard error:\n"
        << program->err_so_far();
    EXPECT_EQ(home.opened_addresses(), std::vector<std::string>{opened});
    // The window stays on its page: give a navigation, had one started, time to
    // show itself.
    EXPECT_FALSE(
        eventually([&] { return link_followed() || server.count_target("/left") > 0; }, 3s))
        << ::testing::PrintToString(server.requests());
    EXPECT_EQ(server.count_target("/workspace"), 1);
    EXPECT_EQ(visible_windows(workspace_title), std::vector<WindowId>{window});
  }
  EXPECT_TRUE(program->running());
}

INSTANTIATE_TEST_SUITE_P(
    Links, WorkspaceLinkClick,
    ::testing::Values(LinkClick{"BlankHttps", "https://example.com/belge?a=1", "_blank", "",
                                "https://example.com/belge?a=1"},
                      LinkClick{"BlankHttp", "{origin}/other", "_blank", "", "{origin}/other"},
                      LinkClick{"CtrlClickHttp", "{origin}/other", "", "ctrl", "{origin}/other"},
                      LinkClick{"ShiftClickHttp", "{origin}/other", "", "shift", "{origin}/other"},
                      LinkClick{"SameWindowMailto", "mailto:destek@example.com", "", "",
                                "mailto:destek@example.com"},
                      LinkClick{"BlankTel", "tel:+905551112233", "_blank", "", "tel:+905551112233"},
                      // Without a target or a key the click is the page's own: the window
                      // follows the link, which shows that a followed link is seen.
                      LinkClick{"SameWindowHttp", "{origin}/other", "", "", ""}),
    case_name<LinkClick>);

}  // namespace
}  // namespace dervalon::test::desktop

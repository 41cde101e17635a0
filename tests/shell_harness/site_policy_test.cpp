// The workspace window against hostile pages on loopback servers: it stays on the
// workspace's site unless no click took it away, shows web documents only, has a
// way back, stops reloading a page that keeps crashing, shows notifications as
// the site's plain text, and opens no dialog that the user did not ask for.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "notification_service.hpp"
#include "shell/tray.hpp"
#include "support/address_recorder.hpp"
#include "support/files.hpp"

namespace dervalon::shell {
namespace {

using namespace harness;

std::vector<std::string> opened_addresses() {
  return test::recorded_addresses(g_get_user_data_dir());
}

// The parent of process `pid`, or 0.
pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

std::string read_line(const std::string& path, const std::string& prefix = {}) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(prefix)) return line;
  }
  return {};
}

// The web processes this test process started (through bubblewrap or not).
std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (read_line("/proc/" + name + "/comm") != "WebKitWebProces") continue;
    for (pid_t up = parent_of(pid); up > 1; up = parent_of(up)) {
      if (up == self) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

std::string title_of(WebKitWebView* view) { return run_js(view, "return document.title;"); }

// A page that is one big link to `href`.
std::string link_page(const std::string& title, const std::string& href) {
  return "<!doctype html><meta charset='utf-8'><title>" + title +
         "</title><body style='margin:0'><a href='" + href +
         "' style='display:block;width:100vw;height:100vh'>bağlantı</a>";
}

std::string titled(const std::string& title) {
  return "<!doctype html><meta charset='utf-8'><title>" + title + "</title><p>" + title;
}

// A mouse button press on the page, as the window receives it.
void press_button(WebKitWebView* view, guint button) {
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view))));
  event->button.send_event = TRUE;
  event->button.button = button;
  event->button.x = 50;
  event->button.y = 50;
  gdk_event_set_device(
      event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_widget_event(GTK_WIDGET(view), event);
  gdk_event_free(event);
}

void press_alt(GtkWidget* window, guint keyval) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->key.send_event = TRUE;
  event->key.keyval = keyval;
  event->key.state = GDK_MOD1_MASK;
  gdk_event_set_device(
      event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_widget_event(window, event);
  gdk_event_free(event);
}

class SitePolicy : public Harness {
 protected:
  // Sends the page to `address` by script, as no click does.
  static void go(WebKitWebView* view, const std::string& address) {
    run_js(view, "location.href = '" + address + "'; return 1;");
  }
  bool shows(WebKitWebView* view, const std::string& title, double seconds = 15) {
    return run_until([&] { return title_of(view) == title; }, seconds);
  }
  // Loads `path` afresh and returns once that new document, titled `title`, has
  // finished loading. The old document is renamed first, so that a page which
  // happens to have the same title cannot pass for the new one while its load is
  // still under way and would cancel whatever the test does next.
  bool reload_page(WebKitWebView* view, const RoutedServer& server, const std::string& path,
                   const std::string& title) {
    run_js(view, "document.title = 'leaving'; return 1;");
    return load_from(view, server, path) && wait_loaded(view) && shows(view, title);
  }
};

TEST_F(SitePolicy, AClickToAnotherSiteGoesToTheSystemsBrowserAndTheWindowStays) {
  RoutedServer workspace;
  RoutedServer other;
  other.set_page("/other", titled("other"));
  workspace.set_page("/same", titled("same"));
  // localhost and 127.0.0.1 are two sites, though one server could answer both.
  const std::string elsewhere = "http://localhost:" + std::to_string(other.port()) + "/other";
  const struct {
    std::string href;
    std::vector<std::string> opened;
    std::string title;
  } cases[] = {
      {elsewhere, {elsewhere}, "ws"},
      {workspace.origin() + "/same", {}, "same"},
  };
  workspace.set_page("/ws", link_page("ws", cases[0].href));
  WebKitWebView* view = open_workspace(workspace.origin() + "/ws");
  for (const auto& c : cases) {
    workspace.set_page("/ws", link_page("ws", c.href));
    ASSERT_TRUE(reload_page(view, workspace, "/ws", "ws"));
    const auto before = opened_addresses().size();
    ASSERT_TRUE(click(window(), 300, 300)) << c.href;
    if (!c.opened.empty()) {
      EXPECT_TRUE(run_until([&] { return opened_addresses().size() > before; }, 10)) << c.href;
      pause_for(1);
    }
    EXPECT_TRUE(shows(view, c.title, 5)) << c.href;
    const auto opened = opened_addresses();
    EXPECT_EQ(std::vector<std::string>(opened.begin() + static_cast<long>(before), opened.end()),
              c.opened)
        << c.href;
  }
  EXPECT_EQ(other.count("/other"), 0);
}

TEST_F(SitePolicy, ASignInThroughAnotherSiteComesBackToTheWorkspace) {
  RoutedServer workspace;
  RoutedServer identity;
  const std::string idp = "http://localhost:" + std::to_string(identity.port());
  workspace.set_page("/ws", titled("ws"));
  workspace.set_page("/callback", titled("callback"));
  identity.route("/redirect", redirect_response(workspace.origin() + "/callback"));
  identity.set_page("/form", "<!doctype html><form method='post' action='" + workspace.origin() +
                                 "/callback'></form><script>document.forms[0].submit()</script>");
  WebKitWebView* view = open_workspace(workspace.origin() + "/ws");
  const auto handed_over = opened_addresses().size();
  for (const std::string path : {"/redirect", "/form"}) {
    ASSERT_TRUE(reload_page(view, workspace, "/ws", "ws"));
    const int before = workspace.count("/callback");
    go(view, idp + path);
    EXPECT_TRUE(run_until([&] { return workspace.count("/callback") > before; })) << path;
    EXPECT_TRUE(shows(view, "callback")) << path;
    EXPECT_EQ(webkit_web_view_get_uri(view), workspace.origin() + "/callback") << path;
  }
  EXPECT_EQ(opened_addresses().size(), handed_over);
}

TEST_F(SitePolicy, RedirectsToWhatIsNoWebDocumentLeaveTheWindowWhereItWas) {
  RoutedServer workspace;
  workspace.set_page("/ws", titled("ws"));
  WebKitWebView* view = open_workspace(workspace.origin() + "/ws");
  const std::string targets[] = {
      "data:text/html,<title>written</title>",
      // The engine ends the web process on this one; the window comes back.
      "file:///etc/passwd",
      "view-source:" + workspace.origin() + "/ws",
      "zoommtg://join?confno=1",
  };
  const auto where = [&] { return title_of(view) + " " + run_js(view, "return location.href;"); };
  const std::string home = "ws " + workspace.origin() + "/ws";
  for (const auto& target : targets) {
    workspace.route("/to", redirect_response(target));
    const int before = workspace.count("/to");
    go(view, "/to");
    ASSERT_TRUE(run_until([&] { return workspace.count("/to") > before; })) << target;
    pause_for(1);
    EXPECT_TRUE(run_until([&] { return where() == home; }, 10)) << target << ": " << where();
  }
  // Nothing tries any of them again.
  pause_for(3);
  EXPECT_EQ(workspace.count("/to"), 4);
  EXPECT_EQ(where(), home);
}

TEST_F(SitePolicy, TheWayBackFromAnotherSiteOrItsErrorPage) {
  RoutedServer workspace;
  RoutedServer other;
  const std::string elsewhere = "http://localhost:" + std::to_string(other.port());
  workspace.set_page("/ws", titled("ws"));
  other.set_page("/b", titled("b"));
  WebKitWebView* view = open_workspace(workspace.origin() + "/ws");

  // Keys and mouse buttons go back and forward.
  go(view, elsewhere + "/b");
  ASSERT_TRUE(shows(view, "b"));
  EXPECT_TRUE(shell->is_away_from_home("main"));
  press_alt(window(), GDK_KEY_Left);
  EXPECT_TRUE(shows(view, "ws"));
  EXPECT_FALSE(shell->is_away_from_home("main"));
  press_alt(window(), GDK_KEY_Right);
  EXPECT_TRUE(shows(view, "b"));
  press_button(view, 8);
  EXPECT_TRUE(shows(view, "ws"));
  press_button(view, 9);
  EXPECT_TRUE(shows(view, "b"));

  // The tray's "Çalışma Alanı" brings the window back to the workspace address.
  int loads = workspace.count("/ws");
  on_tray_menu_event(*shell, "workspace");
  EXPECT_TRUE(run_until([&] { return workspace.count("/ws") > loads; }));
  EXPECT_TRUE(shows(view, "ws"));
  // On the workspace, it only raises the window.
  loads = workspace.count("/ws");
  on_tray_menu_event(*shell, "workspace");
  pause_for(1);
  EXPECT_EQ(workspace.count("/ws"), loads);

  // Another site that cannot be reached: our page names it, says it is not the
  // workspace, offers the way back and never tries again by itself.
  const std::uint16_t port = dervalon::test::closed_port();
  const std::string unreachable = "http://localhost:" + std::to_string(port) + "/gone";
  go(view, unreachable);
  ASSERT_TRUE(shows(view, "Sayfa açılamadı", 30));
  const std::string text = run_js(view, "return document.body.innerText;");
  EXPECT_NE(text.find(unreachable), std::string::npos) << text;
  EXPECT_NE(text.find("çalışma alanına ait değil"), std::string::npos) << text;
  EXPECT_EQ(run_js(view,
                   "return [...document.querySelectorAll('a')].map("
                   "a => a.textContent + ' ' + a.href).join(', ');"),
            "Çalışma alanına dön " + workspace.origin() + "/ws");
  RoutedServer came_back(port);
  ASSERT_TRUE(came_back.listening());
  came_back.set_page("/gone", titled("gone"));
  pause_for(5);
  EXPECT_EQ(came_back.count("/gone"), 0);
  // A second launch brings the workspace back.
  EXPECT_TRUE(shell->is_away_from_home("main"));
  loads = workspace.count("/ws");
  ASSERT_TRUE(open_workspace_window(*shell));
  EXPECT_TRUE(run_until([&] { return workspace.count("/ws") > loads; }));
  EXPECT_TRUE(shows(view, "ws"));
}

// A page of another site that the user reached through a click (a link of the
// workspace that redirects) and that then holds its web process, in a loop of
// alert() or of script: a second launch brings the workspace back all the same, before
// the page would count as hung, and leaves no dialog of the page open.
TEST_F(SitePolicy, AForeignPageThatHoldsTheWindowGivesWayToTheWorkspace) {
  RoutedServer workspace;
  RoutedServer other;
  const std::string elsewhere = "http://localhost:" + std::to_string(other.port());
  const std::string start = "addEventListener('load', () => setTimeout(() => { ";
  other.set_page("/alerts",
                 titled("alerts") + "<script>" + start + "for (;;) alert('dur'); }))</script>");
  other.set_page("/busy", titled("busy") + "<script>" + start + "for (;;) {} }))</script>");
  workspace.set_page("/ws", link_page("ws", "/out"));
  WebKitWebView* view = open_workspace(workspace.origin() + "/ws");
  for (const std::string path : {"/alerts", "/busy"}) {
    workspace.route("/out", redirect_response(elsewhere + path));
    ASSERT_TRUE(reload_page(view, workspace, "/ws", "ws")) << path;
    ASSERT_TRUE(click(window(), 300, 300)) << path;
    ASSERT_TRUE(run_until([&] { return other.count(path) == 1; })) << path;
    pause_for(1.5);
    EXPECT_TRUE(shell->is_away_from_home("main")) << path;
    const int loads = workspace.count("/ws");
    ASSERT_TRUE(open_workspace_window(*shell));
    ASSERT_TRUE(run_until([&] { return workspace.count("/ws") > loads; }, 6)) << path;
    EXPECT_TRUE(shows(view, "ws")) << path;
    EXPECT_TRUE(open_dialogs().empty()) << path;
    EXPECT_FALSE(shell->is_away_from_home("main")) << path;
  }
}

// One click whose handler opens six windows and follows four mailto: links hands one
// address to the system's handler; the next click may hand another.
TEST_F(SitePolicy, OneClickLaunchesTheSystemsHandlerOnce) {
  RoutedServer workspace;
  const std::string elsewhere = "http://localhost:" + std::to_string(workspace.port());
  workspace.set_page("/ws",
                     "<!doctype html><title>ws</title><body style='margin:0'>"
                     "<div style='width:100vw;height:100vh'></div><script>"
                     "document.querySelector('div').onclick = () => {"
                     "  for (let i = 0; i < 6; i++) window.open('" +
                         elsewhere +
                         "/w' + i);"
                         "  for (let i = 0; i < 4; i++) {"
                         "    const a = document.createElement('a');"
                         "    a.href = 'mailto:k' + i + '@example.com';"
                         "    document.body.append(a); a.click(); }"
                         "};</script>");
  open_workspace(workspace.origin() + "/ws");
  const auto before = opened_addresses().size();
  for (std::size_t click_number = 1; click_number <= 2; ++click_number) {
    ASSERT_TRUE(click(window(), 300, 300));
    EXPECT_TRUE(run_until([&] { return opened_addresses().size() >= before + click_number; }, 10));
    pause_for(2);
    const auto opened = opened_addresses();
    EXPECT_EQ(std::vector<std::string>(opened.begin() + static_cast<long>(before), opened.end()),
              std::vector<std::string>(click_number, elsewhere + "/w0"));
  }
  EXPECT_EQ(workspace.count("/w0"), 0);
}

// A page that sends itself to a data: address on every load is shown again a few times,
// then our page waits for the user instead of loading it for ever.
TEST_F(SitePolicy, APageThatRedirectsToDataOnEveryLoadIsRestoredAFewTimesOnly) {
  RoutedServer workspace;
  workspace.set_page("/ws", titled("ws"));
  workspace.route("/to", redirect_response("data:text/html,<title>written</title>"));
  workspace.set_page("/loop", titled("loop") +
                                  "<script>addEventListener('load', () => setTimeout(() => "
                                  "location.href = '/to', 200))</script>");
  WebKitWebView* view = open_workspace(workspace.origin() + "/ws");
  go(view, workspace.origin() + "/loop");
  EXPECT_TRUE(shows(view, "Sayfa tekrar tekrar kapandı", 30))
      << "loaded " << workspace.count("/loop") << " times";
  pause_for(3);
  EXPECT_LE(workspace.count("/loop"), 4);
  EXPECT_EQ(workspace.count("/to"), workspace.count("/loop"));
  EXPECT_EQ(run_js(view, "return document.querySelector('a.retry').href;"),
            workspace.origin() + "/loop");
}

TEST_F(SitePolicy, APageThatKeepsCrashingIsReloadedThreeTimesThenWaits) {
  RoutedServer workspace;
  workspace.set_page("/ws", titled("ws"));
  WebKitWebView* view = open_workspace(workspace.origin() + "/ws");
  for (int crash = 1; crash <= 4; ++crash) {
    ASSERT_TRUE(run_until([] { return !web_processes().empty(); })) << crash;
    for (const pid_t pid : web_processes()) ::kill(pid, SIGKILL);
    if (crash <= 3) {
      EXPECT_TRUE(run_until([&] { return workspace.count("/ws") == crash + 1; })) << crash;
      EXPECT_TRUE(shows(view, "ws")) << crash;
    }
  }
  EXPECT_TRUE(shows(view, "Sayfa tekrar tekrar kapandı"));
  EXPECT_EQ(run_js(view, "return document.querySelector('a.retry').textContent;"), "Yeniden dene");
  pause_for(4);
  EXPECT_EQ(workspace.count("/ws"), 4);
  // "Yeniden dene" is the user's: it loads the page again.
  run_js(view, "document.querySelector('a.retry').click(); return 1;");
  EXPECT_TRUE(run_until([&] { return workspace.count("/ws") == 5; }));
}

TEST_F(SitePolicy, WebProcessesRunInTheSandbox) {
  RoutedServer workspace;
  workspace.set_page("/ws", titled("ws"));
  open_workspace(workspace.origin() + "/ws");
  ASSERT_TRUE(run_until([] { return !web_processes().empty(); }));
  for (const pid_t pid : web_processes()) {
    // Inside bubblewrap's own process namespace, the process has a second id.
    const std::string ids = read_line("/proc/" + std::to_string(pid) + "/status", "NSpid:");
    std::istringstream fields(ids.substr(ids.find(':') + 1));
    std::vector<long> numbers;
    for (long n = 0; fields >> n;) numbers.push_back(n);
    EXPECT_GE(numbers.size(), 2u) << ids;
  }
}

TEST_F(SitePolicy, AFileChosenForUploadReachesTheSandboxedPage) {
  const auto file = std::filesystem::path(g_get_home_dir()) / "yuklenecek.txt";
  test::write_file(file, "yüklenen içerik");
  RoutedServer workspace;
  workspace.set_page("/ws",
                     "<!doctype html><meta charset='utf-8'><title>ws</title><body style='margin:0'>"
                     "<input type='file' style='width:100vw;height:100vh'><script>"
                     "document.querySelector('input').onchange = async (e) => {"
                     "  document.title = await e.target.files[0].text(); };</script>");
  WebKitWebView* view = open_workspace(workspace.origin() + "/ws");
  // The user picks the file in the chooser.
  const std::string path = file.string();
  const auto choose =
      +[](WebKitWebView*, WebKitFileChooserRequest* request, gpointer chosen) -> gboolean {
    const char* files[] = {static_cast<const std::string*>(chosen)->c_str(), nullptr};
    webkit_file_chooser_request_select_files(request, files);
    return TRUE;
  };
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(choose), const_cast<std::string*>(&path));
  ASSERT_TRUE(click(window(), 300, 300));
  EXPECT_TRUE(shows(view, "yüklenen içerik"));
  g_signal_handlers_disconnect_by_data(view, const_cast<std::string*>(&path));
}

TEST_F(SitePolicy, NotificationsAreTheSitesPlainTextFiveAMinute) {
  RoutedServer workspace;
  workspace.set_page("/ws", titled("ws"));
  WebKitWebView* view = open_workspace(workspace.origin() + "/ws");
  const std::string host = "127.0.0.1:" + std::to_string(workspace.port());
  NotificationService service;
  ASSERT_TRUE(run_until([&] { return service.owned(); }));
  dialogs().next_answer = true;
  ASSERT_EQ(run_js(view, "return await Notification.requestPermission();"), "granted");

  run_js(view,
         "new Notification('DERVALON • Yerel Kasa', {body: \"<a href='https://x'>aç</a> "
         "<img src='file:///etc/x'> &\", tag: 'kasa'}); return 1;");
  ASSERT_TRUE(run_until([&] { return service.shown.size() == 1; }));
  run_js(view, "new Notification('ikinci', {body: 'aynı etiket', tag: 'kasa'}); return 1;");
  ASSERT_TRUE(run_until([&] { return service.shown.size() == 2; }));
  // A burst: only three more fit in the site's five a minute.
  run_js(view, "for (let i = 0; i < 100; i++) new Notification('n' + i); return 1;");
  pause_for(3);
  ASSERT_EQ(service.shown.size(), 5u);
  EXPECT_EQ(service.shown[0],
            host +
                ": \u2068DERVALON • Yerel Kasa\u2069 / &lt;a href='https://x'&gt;aç&lt;/a&gt; "
                "&lt;img src='file:///etc/x'&gt; &amp;");
  EXPECT_EQ(service.shown[1], host + ": \u2068ikinci\u2069 / aynı etiket");
  EXPECT_EQ(service.details[0].replaces, 0u);
  EXPECT_EQ(service.details[1].replaces, 1u);  // the same tag replaces the first
  EXPECT_EQ(service.details[2].replaces, 0u);
  EXPECT_EQ(service.details[0].icon, "");
  EXPECT_EQ(service.details[0].actions, (std::vector<std::string>{"default", "Aç"}));

  // A click on a notification raises the window.
  ASSERT_TRUE(shell->hide_window("main"));
  ASSERT_FALSE(gtk_widget_get_visible(window()));
  service.click(3);
  EXPECT_TRUE(run_until([&] { return gtk_widget_get_visible(window()) != FALSE; }));
}

// The tag counts from the moment a notification is sent: a second one of the same tag
// sent before the service has answered for the first waits for its id and replaces it,
// rather than showing beside it.
TEST_F(SitePolicy, ATagSentBackToBackReplacesTheFirst) {
  RoutedServer workspace;
  workspace.set_page("/ws", titled("ws"));
  WebKitWebView* view = open_workspace(workspace.origin() + "/ws");
  const std::string host = "127.0.0.1:" + std::to_string(workspace.port());
  NotificationService service;
  ASSERT_TRUE(run_until([&] { return service.owned(); }));
  dialogs().next_answer = true;
  ASSERT_EQ(run_js(view, "return await Notification.requestPermission();"), "granted");

  service.hold_answers = true;
  run_js(view,
         "new Notification('bir', {tag: 'durum'}); new Notification('iki', {tag: 'durum'});"
         "new Notification('üç', {tag: 'durum'}); new Notification('başka', {tag: 'diğer'});"
         "return 1;");
  ASSERT_TRUE(run_until([&] { return service.shown.size() == 2; }));
  pause_for(1);
  // Until the service answers, only the first of each tag is asked for.
  EXPECT_EQ(service.shown, (std::vector<std::string>{host + ": \u2068bir\u2069 / ",
                                                     host + ": \u2068başka\u2069 / "}));
  service.hold_answers = false;
  service.answer_held();
  ASSERT_TRUE(run_until([&] { return service.shown.size() == 3; }));
  pause_for(1);
  // The last one held replaces the first; the one between is never shown.
  ASSERT_EQ(service.shown.size(), 3u);
  EXPECT_EQ(service.shown[2], host + ": \u2068üç\u2069 / ");
  EXPECT_EQ(service.details[2].replaces, 1u);
  EXPECT_EQ(service.details[1].replaces, 0u);
  // Once its id is known, the next of the tag replaces the latest at once.
  run_js(view, "new Notification('dört', {tag: 'durum'}); return 1;");
  ASSERT_TRUE(run_until([&] { return service.shown.size() == 4; }));
  EXPECT_EQ(service.details[3].replaces, 3u);
}

}  // namespace
}  // namespace dervalon::shell

// The workspace window in the real GTK/WebKitGTK shell: keys, the find bar, the
// page shown when the workspace cannot be reached, reloads after a crash,
// downloads and permission requests, against a loopback server.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"
#include "notification_service.hpp"

namespace dervalon::shell {
namespace {

using namespace harness;

// The texts of the visible labels under `widget`, buttons' included.
void collect_labels(GtkWidget* widget, std::vector<std::string>& texts) {
  // A hidden widget ends the walk for its whole subtree. Its visible flag says nothing about its
  // ancestors, so a label counts only because each container on the way down from the start was
  // checked first.
  if (!gtk_widget_get_visible(widget)) return;
  if (GTK_IS_LABEL(widget)) texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  if (GTK_IS_CONTAINER(widget)) {
    // The callback is a plain C function pointer, so the lambda captures nothing and gets the
    // vector through the data pointer. Unlike gtk_container_foreach, forall also visits the
    // internal children of composite widgets.
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
          collect_labels(child, *static_cast<std::vector<std::string>*>(data));
        },
        &texts);
  }
}

bool shows_label(GtkWidget* window, const std::string& text) {
  std::vector<std::string> texts;
  collect_labels(window, texts);
  // The whole label text must match; a label that merely contains `text` does not count.
  return std::ranges::find(texts, text) != texts.end();
}

// The first widget of type `type` under `widget`.
GtkWidget* find_widget(GtkWidget* widget, GType type) {
  // The check accepts subclasses too, and `widget` itself is tried before its children. Visibility
  // is ignored here, unlike in collect_labels, so widgets that are currently hidden can be found.
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  // Carries the wanted type into the C callback and the result back out.
  struct Search {
    GType type;
    GtkWidget* found = nullptr;
  } search{type};
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        auto* s = static_cast<Search*>(data);
        // gtk_container_forall cannot be stopped early, so once something is found the remaining
        // children are skipped here; otherwise a later match would replace the first.
        if (s->found == nullptr) s->found = find_widget(child, s->type);
      },
      &search);
  return search.found;
}

// A key press as the window receives it from the keyboard.
void press(GtkWidget* window, guint keyval, GdkModifierType modifiers = GdkModifierType(0)) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  // gdk_event_free drops a reference on the event's window, so the event needs one of its own. The
  // widget must already be realized, or there is no GdkWindow to reference.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  // Only the key value and the modifiers are filled in; the hardware keycode stays 0, so a handler
  // has to go by keyval and state.
  event->key.keyval = keyval;
  event->key.state = modifiers;
  // GTK asks an event for its device while handling it, and an event built by hand has none until
  // it is set.
  gdk_event_set_device(
      event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  // Handlers run before this returns, which lets a test check their direct effects, such as the
  // zoom level, without waiting.
  gtk_widget_event(window, event);
  gdk_event_free(event);
}

// One notch of the mouse wheel over the page.
void scroll(WebKitWebView* view, GdkScrollDirection direction, GdkModifierType modifiers) {
  GdkEvent* event = gdk_event_new(GDK_SCROLL);
  event->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view))));
  event->scroll.send_event = TRUE;
  event->scroll.direction = direction;
  event->scroll.state = modifiers;
  // Event coordinates are relative to the view's own window.
  event->scroll.x = 100;
  event->scroll.y = 100;
  gdk_event_set_device(
      event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_widget_event(GTK_WIDGET(view), event);
  gdk_event_free(event);
}

// "elma" stands here twice, which gives the find bar its count of 2, and the title "ws" tells this
// page from the one shown when the workspace is unreachable.
const std::string workspace_page =
    "<!doctype html><meta charset='utf-8'><title>ws</title><p>elma armut elma</p>";

class Workspace : public Harness {};

TEST_F(Workspace, KeysReloadZoomAndFind) {
  RoutedServer server;
  server.route("/ws", html_response(workspace_page));
  WebKitWebView* view = open_workspace(server.origin() + "/ws");
  ASSERT_EQ(server.count("/ws"), 1);

  press(window(), GDK_KEY_F5);
  ASSERT_TRUE(run_until([&] { return server.count("/ws") == 2; }));
  // The server counts a request before the page has finished loading; waiting here keeps the next
  // reload from overlapping this one.
  ASSERT_TRUE(wait_loaded(view));
  press(window(), GDK_KEY_r, GDK_CONTROL_MASK);
  ASSERT_TRUE(run_until([&] { return server.count("/ws") == 3; }));
  ASSERT_TRUE(wait_loaded(view));
  press(window(), GDK_KEY_r);  // a plain "r" is the page's
  // A reload that must not happen cannot be waited for, so a fixed pause gives a wrong one time to
  // reach the server.
  pause_for(0.5);
  EXPECT_EQ(server.count("/ws"), 3);

  // On many layouts plus is typed with Shift, so the shortcut has to work with that extra
  // modifier, and also for the unshifted equal key below.
  press(window(), GDK_KEY_plus, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view), 1.1);
  press(window(), GDK_KEY_equal, GDK_CONTROL_MASK);
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view), 1.2);
  press(window(), GDK_KEY_minus, GDK_CONTROL_MASK);
  // Stepping down from 1.2 need not give exactly the same double as stepping up from 1.0, hence
  // the tolerance.
  EXPECT_NEAR(webkit_web_view_get_zoom_level(view), 1.1, 1e-9);
  press(window(), GDK_KEY_0, GDK_CONTROL_MASK);
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view), 1.0);
  scroll(view, GDK_SCROLL_UP, GDK_CONTROL_MASK);
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view), 1.1);
  scroll(view, GDK_SCROLL_DOWN, GDK_CONTROL_MASK);
  EXPECT_NEAR(webkit_web_view_get_zoom_level(view), 1.0, 1e-9);
  scroll(view, GDK_SCROLL_UP, GdkModifierType(0));  // an ordinary wheel turn scrolls
  EXPECT_NEAR(webkit_web_view_get_zoom_level(view), 1.0, 1e-9);

  GtkWidget* find_bar = find_widget(window(), GTK_TYPE_SEARCH_BAR);
  ASSERT_NE(find_bar, nullptr);
  EXPECT_FALSE(gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(find_bar)));
  press(window(), GDK_KEY_f, GDK_CONTROL_MASK);
  EXPECT_TRUE(gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(find_bar)));
  GtkWidget* entry = find_widget(find_bar, GTK_TYPE_SEARCH_ENTRY);
  ASSERT_NE(entry, nullptr);
  // Upper case against the page's lower case: both occurrences of "elma" must still match. The
  // result comes back asynchronously, so the label is waited for.
  gtk_entry_set_text(GTK_ENTRY(entry), "ELMA");
  EXPECT_TRUE(run_until([&] { return shows_label(window(), "2 eşleşme"); }));
  gtk_entry_set_text(GTK_ENTRY(entry), "kiraz");
  EXPECT_TRUE(run_until([&] { return shows_label(window(), "Bulunamadı"); }));
  press(window(), GDK_KEY_Escape);
  EXPECT_FALSE(gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(find_bar)));
}

TEST_F(Workspace, AnUnreachableWorkspaceShowsOurPageAndComesBackByItself) {
  const std::uint16_t port = dervalon::test::closed_port();
  // The address is fixed before anything listens on it, so that a server started later on the same
  // port is found at the same place.
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/ws";
  WebKitWebView* view = open_workspace(address);
  ASSERT_TRUE(run_until(
      [&] { return run_js(view, "return document.title;") == "Çalışma alanına ulaşılamıyor"; }));
  const std::string text = run_js(view, "return document.body.innerText;");
  EXPECT_NE(text.find(address), std::string::npos) << text;
  EXPECT_NE(text.find("Yeniden dene"), std::string::npos) << text;
  EXPECT_EQ(run_js(view, "return document.querySelector('a.retry').href;"), address);
  // Although the unreachable page is displayed, the view keeps the workspace's address as its URI.
  EXPECT_EQ(webkit_web_view_get_uri(view), address);

  // The workspace comes back: the window finds it without being asked.
  RoutedServer server(port);
  ASSERT_TRUE(server.listening());
  server.route("/ws", html_response(workspace_page));
  ASSERT_TRUE(run_until([&] { return server.count("/ws") >= 1; }, 60));
  ASSERT_TRUE(run_until([&] { return run_js(view, "return document.title;") == "ws"; }));
  // Once the page is back, nothing retries any more.
  pause_for(5);
  // One request in total: the attempt that reached the server loaded the page, and the pause
  // brought no further one.
  EXPECT_EQ(server.count("/ws"), 1);
}

TEST_F(Workspace, ACrashedPageIsReloadedWithANotice) {
  RoutedServer server;
  server.route("/ws", html_response(workspace_page));
  WebKitWebView* view = open_workspace(server.origin() + "/ws");
  // Only the signal is emitted; the web process itself keeps running, so this exercises the
  // shell's handler and not a real crash.
  g_signal_emit_by_name(view, "web-process-terminated", WEBKIT_WEB_PROCESS_CRASHED);
  EXPECT_TRUE(run_until([&] { return server.count("/ws") == 2; }));
  EXPECT_TRUE(shows_label(window(), "Sayfa beklenmedik biçimde kapandı ve yeniden yüklendi."));
}

TEST_F(Workspace, DownloadsAskWhereToSaveAndKeepExistingFiles) {
  RoutedServer server;
  server.route("/ws", html_response(workspace_page));
  // The ç takes two bytes in UTF-8, so these 11 characters have a size() of 12, which is the byte
  // count Content-Length needs.
  const std::string body = "yeni içerik";
  server.route("/file",
               "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
               "Content-Disposition: attachment; filename=\"rapor.txt\"\r\n"
               "Content-Length: " +
                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  WebKitWebView* view = open_workspace(server.origin() + "/ws");
  const std::filesystem::path downloads = g_get_home_dir();
  // Same name as in the Content-Disposition header, so the suggested save path collides with a
  // file that already exists.
  const auto existing = downloads / "rapor.txt";
  test::write_file(existing, "eski");

  // The page starts it, without a click: the site is asked first, once. The user
  // allows it, then cancels the save dialog: nothing is written.
  const std::string site = "127.0.0.1:" + std::to_string(server.port());
  const auto download_by_page = [&] { run_js(view, "location.href = '/file'; return 1;"); };
  dialogs().next_answer = true;
  // An empty path stands for a cancelled save dialog. Both answers are set before the download
  // starts, since the dialogs come up while it is under way.
  dialogs().next_save_path.reset();
  download_by_page();
  ASSERT_TRUE(run_until([&] { return shows_label(window(), "İndirme iptal edildi."); }));
  // Comparing the whole list checks the order as well, permission before save path, and that no
  // other dialog appeared.
  EXPECT_EQ(
      dialogs().calls,
      (std::vector<std::string>{
          "confirm@main:" + site + " dosya indirmek istiyor. İzin verilsin mi? [İzin ver|Engelle]",
          "save@main:" + existing.string()}));
  EXPECT_EQ(test::read_file(existing), "eski");

  // The user picks another name: the download lands there, the old file stays.
  const auto chosen = downloads / "rapor (1).txt";
  dialogs().next_save_path = chosen.string();
  download_by_page();
  ASSERT_TRUE(run_until([&] { return shows_label(window(), "İndirildi: rapor (1).txt"); }))
      << "the download did not finish";
  EXPECT_EQ(test::read_file(chosen), body);
  EXPECT_EQ(test::read_file(existing), "eski");
  // Two calls from the cancelled download plus one save dialog for this one make 3.
  EXPECT_EQ(dialogs().calls.size(), 3u);  // the answer was kept: no second question
  EXPECT_TRUE(shows_label(window(), "Aç"));
  EXPECT_TRUE(shows_label(window(), "Klasörde göster"));
}

TEST_F(Workspace, PermissionRequestsAskOncePerSiteForTheRun) {
  RoutedServer server;
  server.route("/ws", html_response(workspace_page));
  WebKitWebView* view = open_workspace(server.origin() + "/ws");
  const std::string site = "127.0.0.1:" + std::to_string(server.port());

  NotificationService notifications;
  // The page's notification must find the service in place, so nothing is requested before it
  // reports ownership.
  ASSERT_TRUE(run_until([&] { return notifications.owned(); }));
  dialogs().next_answer = true;
  EXPECT_EQ(run_js(view, "return await Notification.requestPermission();"), "granted");
  // Answered from the decision already made; the call list at the end holds a single notification
  // question for both requests.
  EXPECT_EQ(run_js(view, "return await Notification.requestPermission();"), "granted");
  // A granted notification shows on the desktop.
  run_js(view, "new Notification('Toplantı', {body: '10 dakika sonra'}); return 1;");
  EXPECT_TRUE(run_until([&] { return !notifications.shown.empty(); }));
  // U+2068 and U+2069 are Unicode isolates around the page's title, which keep its text direction
  // from affecting the text around it.
  EXPECT_EQ(notifications.shown,
            std::vector<std::string>{site + ": \u2068Toplantı\u2069 / 10 dakika sonra"});
  // Refusing now also shows that the permission granted for notifications does not carry over to
  // location.
  dialogs().next_answer = false;
  // The promise turns either callback into a string that run_js can return; code 1 is the
  // Geolocation API's PERMISSION_DENIED.
  EXPECT_EQ(run_js(view,
                   "return await new Promise((r) => navigator.geolocation.getCurrentPosition("
                   "() => r('position'), (e) => r('error ' + e.code)));"),
            "error 1");
  EXPECT_EQ(dialogs().calls,
            (std::vector<std::string>{
                "confirm@main:" + site +
                    " bildirim göstermek istiyor. İzin verilsin mi? [İzin ver|Engelle]",
                "confirm@main:" + site +
                    " konumunuzu öğrenmek istiyor. İzin verilsin mi? [İzin ver|Engelle]"}));
}

}  // namespace
}  // namespace dervalon::shell

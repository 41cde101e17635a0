// The workspace window in the real GTK/WebKitGTK shell: keys, the find bar, the
// page shown when the workspace cannot be reached, reloads after a crash,
// downloads and permission requests, against a loopback server.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"

namespace dervalon::shell {
namespace {

using namespace harness;

// The texts of the visible labels under `widget`, buttons' included.
void collect_labels(GtkWidget* widget, std::vector<std::string>& texts) {
  if (!gtk_widget_get_visible(widget)) return;
  if (GTK_IS_LABEL(widget)) texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  if (GTK_IS_CONTAINER(widget)) {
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
  return std::ranges::find(texts, text) != texts.end();
}

// The first widget of type `type` under `widget`.
GtkWidget* find_widget(GtkWidget* widget, GType type) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  struct Search {
    GType type;
    GtkWidget* found = nullptr;
  } search{type};
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        auto* s = static_cast<Search*>(data);
        if (s->found == nullptr) s->found = find_widget(child, s->type);
      },
      &search);
  return search.found;
}

// A key press as the window receives it from the keyboard.
void press(GtkWidget* window, guint keyval, GdkModifierType modifiers = GdkModifierType(0)) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  event->key.state = modifiers;
  gdk_event_set_device(
      event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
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
  event->scroll.x = 100;
  event->scroll.y = 100;
  gdk_event_set_device(
      event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_widget_event(GTK_WIDGET(view), event);
  gdk_event_free(event);
}

// A desktop notification service of the test's own on the session bus, which
// records the summary and body of every notification it is asked to show.
class NotificationService {
 public:
  NotificationService() {
    m_owner = g_bus_own_name(
        G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_REPLACE,
        [](GDBusConnection* bus, const char* /*name*/, gpointer data) {
          auto* self = static_cast<NotificationService*>(data);
          GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
          static const GDBusInterfaceVTable vtable = {method_cb, nullptr, nullptr, {}};
          self->m_object = g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications",
                                                             node->interfaces[0], &vtable, self,
                                                             nullptr, nullptr);
          g_dbus_node_info_unref(node);
          self->m_bus = G_DBUS_CONNECTION(g_object_ref(bus));
        },
        [](GDBusConnection*, const char*, gpointer data) {
          static_cast<NotificationService*>(data)->m_owned = true;
        },
        nullptr, this, nullptr);
  }
  ~NotificationService() {
    if (m_bus != nullptr) {
      g_dbus_connection_unregister_object(m_bus, m_object);
      g_object_unref(m_bus);
    }
    g_bus_unown_name(m_owner);
  }
  [[nodiscard]] bool owned() const { return m_owned; }
  std::vector<std::string> shown;

 private:
  static void method_cb(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<NotificationService*>(data);
    const std::string name = method;
    if (name == "Notify") {
      const char* summary = nullptr;
      const char* body = nullptr;
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      self->shown.push_back(std::string(summary) + " / " + body);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", self->shown.size()));
    } else if (name == "GetCapabilities") {
      const char* capabilities[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(ssss)", "test", "test", "1", "1.2"));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  static constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

  guint m_owner = 0;
  guint m_object = 0;
  GDBusConnection* m_bus = nullptr;
  bool m_owned = false;
};

const std::string workspace_page =
    "<!doctype html><meta charset='utf-8'><title>ws</title><p>elma armut elma</p>";

class Workspace : public Harness {
 protected:
  WebKitWebView* open_workspace(const std::string& address) {
    ::setenv("DERVALON_WEB_URL", address.c_str(), 1);
    EXPECT_TRUE(open_workspace_window(*shell));
    WebKitWebView* view = shell->web_view("main");
    EXPECT_TRUE(wait_loaded(view));
    return view;
  }
  GtkWidget* window() { return shell->window_widget("main"); }
};

TEST_F(Workspace, KeysReloadZoomAndFind) {
  RoutedServer server;
  server.route("/ws", html_response(workspace_page));
  WebKitWebView* view = open_workspace(server.origin() + "/ws");
  ASSERT_EQ(server.count("/ws"), 1);

  press(window(), GDK_KEY_F5);
  ASSERT_TRUE(run_until([&] { return server.count("/ws") == 2; }));
  ASSERT_TRUE(wait_loaded(view));
  press(window(), GDK_KEY_r, GDK_CONTROL_MASK);
  ASSERT_TRUE(run_until([&] { return server.count("/ws") == 3; }));
  ASSERT_TRUE(wait_loaded(view));
  press(window(), GDK_KEY_r);  // a plain "r" is the page's
  pause_for(0.5);
  EXPECT_EQ(server.count("/ws"), 3);

  press(window(), GDK_KEY_plus, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view), 1.1);
  press(window(), GDK_KEY_equal, GDK_CONTROL_MASK);
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view), 1.2);
  press(window(), GDK_KEY_minus, GDK_CONTROL_MASK);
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
  gtk_entry_set_text(GTK_ENTRY(entry), "ELMA");
  EXPECT_TRUE(run_until([&] { return shows_label(window(), "2 eşleşme"); }));
  gtk_entry_set_text(GTK_ENTRY(entry), "kiraz");
  EXPECT_TRUE(run_until([&] { return shows_label(window(), "Bulunamadı"); }));
  press(window(), GDK_KEY_Escape);
  EXPECT_FALSE(gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(find_bar)));
}

TEST_F(Workspace, AnUnreachableWorkspaceShowsOurPageAndComesBackByItself) {
  const std::uint16_t port = dervalon::test::closed_port();
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/ws";
  WebKitWebView* view = open_workspace(address);
  ASSERT_TRUE(run_until(
      [&] { return run_js(view, "return document.title;") == "Çalışma alanına ulaşılamıyor"; }));
  const std::string text = run_js(view, "return document.body.innerText;");
  EXPECT_NE(text.find(address), std::string::npos) << text;
  EXPECT_NE(text.find("Yeniden dene"), std::string::npos) << text;
  EXPECT_EQ(run_js(view, "return document.querySelector('a.retry').href;"), address);
  EXPECT_EQ(webkit_web_view_get_uri(view), address);

  // The workspace comes back: the window finds it without being asked.
  RoutedServer server(port);
  ASSERT_TRUE(server.listening());
  server.route("/ws", html_response(workspace_page));
  ASSERT_TRUE(run_until([&] { return server.count("/ws") >= 1; }, 60));
  ASSERT_TRUE(run_until([&] { return run_js(view, "return document.title;") == "ws"; }));
  // Once the page is back, nothing retries any more.
  pause_for(5);
  EXPECT_EQ(server.count("/ws"), 1);
}

TEST_F(Workspace, ACrashedPageIsReloadedWithANotice) {
  RoutedServer server;
  server.route("/ws", html_response(workspace_page));
  WebKitWebView* view = open_workspace(server.origin() + "/ws");
  g_signal_emit_by_name(view, "web-process-terminated", WEBKIT_WEB_PROCESS_CRASHED);
  EXPECT_TRUE(run_until([&] { return server.count("/ws") == 2; }));
  EXPECT_TRUE(shows_label(window(), "Sayfa beklenmedik biçimde kapandı ve yeniden yüklendi."));
}

TEST_F(Workspace, DownloadsAskWhereToSaveAndKeepExistingFiles) {
  RoutedServer server;
  server.route("/ws", html_response(workspace_page));
  const std::string body = "yeni içerik";
  server.route("/file",
               "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
               "Content-Disposition: attachment; filename=\"rapor.txt\"\r\n"
               "Content-Length: " +
                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  WebKitWebView* view = open_workspace(server.origin() + "/ws");
  const std::filesystem::path downloads = g_get_home_dir();
  const auto existing = downloads / "rapor.txt";
  test::write_file(existing, "eski");

  // The user cancels the save dialog: nothing is written.
  dialogs().next_save_path.reset();
  webkit_web_view_download_uri(view, (server.origin() + "/file").c_str());
  ASSERT_TRUE(run_until([&] { return shows_label(window(), "İndirme iptal edildi."); }));
  EXPECT_EQ(dialogs().calls, std::vector<std::string>{"save@main:" + existing.string()});
  EXPECT_EQ(test::read_file(existing), "eski");

  // The user picks another name: the download lands there, the old file stays.
  const auto chosen = downloads / "rapor (1).txt";
  dialogs().next_save_path = chosen.string();
  webkit_web_view_download_uri(view, (server.origin() + "/file").c_str());
  ASSERT_TRUE(run_until([&] { return shows_label(window(), "İndirildi: rapor (1).txt"); }))
      << "the download did not finish";
  EXPECT_EQ(test::read_file(chosen), body);
  EXPECT_EQ(test::read_file(existing), "eski");
  EXPECT_TRUE(shows_label(window(), "Aç"));
  EXPECT_TRUE(shows_label(window(), "Klasörde göster"));
}

TEST_F(Workspace, PermissionRequestsAskOncePerSiteForTheRun) {
  RoutedServer server;
  server.route("/ws", html_response(workspace_page));
  WebKitWebView* view = open_workspace(server.origin() + "/ws");
  const std::string site = "127.0.0.1:" + std::to_string(server.port());

  NotificationService notifications;
  ASSERT_TRUE(run_until([&] { return notifications.owned(); }));
  dialogs().next_answer = true;
  EXPECT_EQ(run_js(view, "return await Notification.requestPermission();"), "granted");
  EXPECT_EQ(run_js(view, "return await Notification.requestPermission();"), "granted");
  // A granted notification shows on the desktop.
  run_js(view, "new Notification('Toplantı', {body: '10 dakika sonra'}); return 1;");
  EXPECT_TRUE(run_until([&] { return !notifications.shown.empty(); }));
  EXPECT_EQ(notifications.shown, std::vector<std::string>{"Toplantı / 10 dakika sonra"});
  dialogs().next_answer = false;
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

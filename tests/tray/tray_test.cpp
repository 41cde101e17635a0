// The tray of the real program: a StatusNotifierWatcher and host of our own on the
// private session bus see the item register, read its properties and menu, and choose
// menu items; the windows that result are found on the virtual display with xdotool
// and Xlib. One group runs the program without any session bus.
//
// Run under `xvfb-run -a dbus-run-session -- tray_tests` (see CMakeLists.txt).

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Xlib defines macros (None, Bool, Status) that clash with GoogleTest's names, so it
// comes after everything else.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
// clang-format on

#include "support/desktop_environment.hpp"
#include "support/process.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto start_timeout = 60s;  // the first WebKit start under Xvfb can be slow
constexpr auto step_timeout = 20s;

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* menu_interface = "com.canonical.dbusmenu";

constexpr const char* workspace_title = "^DERVALON$";
constexpr const char* vault_title = "^DERVALON • Yerel Kasa$";

// Runs the default main context (the test's D-Bus traffic) until `done` holds.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_usleep(20000);
  }
}

// This test process's session bus: the private one of dbus-run-session.
std::string session_address() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address != nullptr ? address : "";
}

// A private folder for one launch: home, XDG folders and the output files.
class PrivateHome {
 public:
  PrivateHome() {
    std::string pattern = (fs::temp_directory_path() / "dervalon-tray-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    for (const char* name : {"home", "config", "data", "cache", "state", "runtime"}) {
      fs::create_directory(m_root / name);
    }
    fs::permissions(m_root / "runtime", fs::perms::owner_all);
  }
  ~PrivateHome() {
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

  const fs::path& root() const { return m_root; }

  // Exactly these variables; the session bus is this test's private one unless
  // `bus_address` says otherwise (nullopt: no DBUS_SESSION_BUS_ADDRESS at all).
  std::map<std::string, std::string> environment(std::optional<std::string> bus_address) const {
    auto env = dervalon::test::private_desktop_environment(m_root);
    env["NO_AT_BRIDGE"] = "1";
    // A page that needs no server; a click on it prints.
    env["DERVALON_WEB_URL"] =
        "data:text/html,<body style='margin:0'><div onclick='print()' "
        "style='width:100vw;height:100vh'>workspace</div>";
    if (bus_address) env["DBUS_SESSION_BUS_ADDRESS"] = *bus_address;
    return env;
  }

 private:
  fs::path m_root;
};

// The program as a child process; killed (by its pid) if a test ends while it runs.
class Program : public dervalon::test::Process {
 public:
  Program(const std::map<std::string, std::string>& env, const fs::path& folder)
      : Process({DERVALON_PROGRAM}, env, "", folder) {}

  // The exit code (-1 for a signal) once the process has ended, within `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    pump_until([this] { return !running(); }, timeout);
    if (running()) return std::nullopt;
    return ended().exit_code;
  }
  std::string err() const { return err_so_far(); }
};

// ---- The virtual display ---------------------------------------------------------------

// Runs xdotool with the given arguments; its standard output.
std::string xdotool(const std::vector<std::string>& args) {
  std::string command = "xdotool";
  for (const auto& arg : args) {
    gchar* quoted = g_shell_quote(arg.c_str());
    command += std::string(" ") + quoted;
    g_free(quoted);
  }
  command += " 2>/dev/null";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    ::pclose(pipe);
  }
  return output;
}

// The viewable top-level windows whose name matches `pattern` (xdotool's regular
// expression search).
std::set<unsigned long> visible_windows(const std::string& pattern) {
  std::set<unsigned long> ids;
  const std::string output = xdotool({"search", "--onlyvisible", "--name", pattern});
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = output.find('\n', start);
    const std::string line = output.substr(start, end - start);
    if (!line.empty()) ids.insert(std::stoul(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return ids;
}

class VirtualDisplay {
 public:
  // Under a parallel test run a connection is now and then refused for a moment;
  // a few more attempts ride that out.
  VirtualDisplay() {
    for (int attempt = 0; attempt < 50 && m_display == nullptr; ++attempt) {
      m_display = XOpenDisplay(nullptr);
      if (m_display == nullptr) g_usleep(100000);
    }
  }
  ~VirtualDisplay() {
    if (m_display != nullptr) XCloseDisplay(m_display);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  bool open() const { return m_display != nullptr; }

  // Viewable override-redirect windows: pop-up menus and tooltips.
  int popups() {
    Window root = DefaultRootWindow(m_display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    int found = 0;
    if (XQueryTree(m_display, root, &root, &parent, &children, &count) != 0) {
      for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(m_display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable && attributes.override_redirect) {
          ++found;
        }
      }
      if (children != nullptr) XFree(children);
    }
    return found;
  }

  // Asks the window to close, as a window manager's close button does.
  void close(unsigned long window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, window, False, NoEventMask, &event);
    XFlush(m_display);
  }

  // The window's _NET_WM_ICON: each image's width, height and ARGB pixels as numbers.
  std::map<int, std::vector<unsigned long>> icons(unsigned long window) {
    std::map<int, std::vector<unsigned long>> images;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_display, window, XInternAtom(m_display, "_NET_WM_ICON", False), 0,
                           1L << 20, False, XA_CARDINAL, &type, &format, &count, &left,
                           &data) != Success ||
        data == nullptr) {
      return images;
    }
    // Format 32 properties come as an array of long.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long at = 0; at + 2 <= count;) {
      const unsigned long width = values[at];
      const unsigned long height = values[at + 1];
      if (width == 0 || width != height || at + 2 + width * height > count) break;
      images[static_cast<int>(width)].assign(values + at + 2, values + at + 2 + width * height);
      at += 2 + width * height;
    }
    XFree(data);
    return images;
  }

  void unmap(unsigned long window) {
    XUnmapWindow(m_display, window);
    XFlush(m_display);
  }

 private:
  ::Display* m_display = nullptr;
};

// ---- The bus --------------------------------------------------------------------------

struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// A StatusNotifierWatcher and host on the test's session bus: it accepts registrations,
// and notes when a registered item's bus name goes away.
class TestWatcher {
 public:
  explicit TestWatcher(GDBusConnection* bus) : m_bus(bus) {}
  ~TestWatcher() { stop(); }
  TestWatcher(const TestWatcher&) = delete;
  TestWatcher& operator=(const TestWatcher&) = delete;

  // Exports the watcher and takes its bus name; true once the name is ours.
  bool start() {
    static const char* xml = R"xml(<node>
      <interface name="org.kde.StatusNotifierWatcher">
        <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
        <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
        <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
        <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
        <property name="ProtocolVersion" type="i" access="read"/>
        <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
        <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
        <signal name="StatusNotifierHostRegistered"/>
      </interface></node>)xml";
    m_node = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable{
        &TestWatcher::method_cb, &TestWatcher::property_cb, nullptr, {}};
    m_object = g_dbus_connection_register_object(m_bus, watcher_path, m_node->interfaces[0],
                                                 &vtable, this, nullptr, nullptr);
    const std::string host = "org.kde.StatusNotifierHost-" + std::to_string(::getpid());
    m_host_owner = g_bus_own_name_on_connection(m_bus, host.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                                nullptr, nullptr, nullptr, nullptr);
    m_owner = g_bus_own_name_on_connection(
        m_bus, watcher_name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const gchar*, gpointer data) {
          static_cast<TestWatcher*>(data)->m_owned = true;
        },
        nullptr, this, nullptr);
    return pump_until([this] { return m_owned; }, step_timeout);
  }

  // Gives up the watcher's name and forgets every item, as a panel that quits does.
  void stop() {
    for (const auto& [service, watch] : m_watches) g_bus_unwatch_name(watch);
    m_watches.clear();
    m_items.clear();
    if (m_owner != 0) g_bus_unown_name(m_owner);
    if (m_host_owner != 0) g_bus_unown_name(m_host_owner);
    if (m_object != 0) g_dbus_connection_unregister_object(m_bus, m_object);
    if (m_node != nullptr) g_dbus_node_info_unref(m_node);
    m_owner = m_host_owner = m_object = 0;
    m_node = nullptr;
    m_owned = false;
    g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
  }

  // Registrations received, in order: the service names items gave.
  const std::vector<std::string>& registrations() const { return m_registrations; }
  // Items registered whose bus name is still there.
  const std::set<std::string>& items() const { return m_items; }
  // Items whose bus name went away after they registered.
  const std::set<std::string>& gone() const { return m_gone; }

 private:
  static void method_cb(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<TestWatcher*>(data);
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    if (std::string(method) == "RegisterStatusNotifierItem") {
      // A service is a bus name, or an object path on the caller's connection.
      const std::string name = service[0] == '/' ? std::string(sender) : std::string(service);
      self->m_registrations.push_back(service);
      self->m_items.insert(name);
      if (!self->m_watches.contains(name)) {
        self->m_watches[name] =
            g_bus_watch_name_on_connection(self->m_bus, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                           nullptr, &TestWatcher::item_vanished_cb, self, nullptr);
      }
      g_dbus_connection_emit_signal(self->m_bus, nullptr, watcher_path, watcher_name,
                                    "StatusNotifierItemRegistered", g_variant_new("(s)", service),
                                    nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* property_cb(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* name, GError**, gpointer data) {
    auto* self = static_cast<TestWatcher*>(data);
    const std::string property(name);
    if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (property == "ProtocolVersion") return g_variant_new_int32(0);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const auto& item : self->m_items) g_variant_builder_add(&builder, "s", item.c_str());
    return g_variant_builder_end(&builder);
  }

  static void item_vanished_cb(GDBusConnection*, const gchar* name, gpointer data) {
    auto* self = static_cast<TestWatcher*>(data);
    if (self->m_items.erase(name) > 0) self->m_gone.insert(name);
  }

  GDBusConnection* m_bus;
  GDBusNodeInfo* m_node = nullptr;
  guint m_object = 0;
  guint m_owner = 0;
  guint m_host_owner = 0;
  bool m_owned = false;
  std::vector<std::string> m_registrations;
  std::set<std::string> m_items;
  std::set<std::string> m_gone;
  std::map<std::string, guint> m_watches;
};

// A method call on the bus; the reply, or null with the error in `error_text`.
VariantPtr call(GDBusConnection* bus, const std::string& service, const char* path,
                const char* interface, const char* method, GVariant* parameters,
                std::string* error_text = nullptr) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, service.c_str(), path, interface, method, parameters,
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (reply == nullptr) {
    if (error_text != nullptr) *error_text = error->message;
    g_error_free(error);
  }
  return VariantPtr(reply);
}

bool name_has_owner(GDBusConnection* bus, const std::string& name) {
  VariantPtr reply =
      call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
           "NameHasOwner", g_variant_new("(s)", name.c_str()));
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  return owned != FALSE;
}

// Bus names that begin with `prefix`.
std::vector<std::string> names_with_prefix(GDBusConnection* bus, const std::string& prefix) {
  std::vector<std::string> found;
  VariantPtr reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "ListNames", nullptr);
  if (!reply) return found;
  GVariantIter* names = nullptr;
  const gchar* name = nullptr;
  g_variant_get(reply.get(), "(as)", &names);
  while (g_variant_iter_next(names, "&s", &name)) {
    if (std::string(name).starts_with(prefix)) found.emplace_back(name);
  }
  g_variant_iter_free(names);
  return found;
}

// The ARGB32 pixmaps, big-endian, that the item must publish for the icon's PNG files.
struct Pixmap {
  int width = 0;
  int height = 0;
  std::vector<guint8> argb;
  bool operator==(const Pixmap&) const = default;
};

std::vector<Pixmap> expected_pixmaps() {
  std::vector<Pixmap> pixmaps;
  for (const int size : {16, 22, 24, 32, 48, 64, 128}) {
    const std::string file =
        std::string(DERVALON_ICON_DIR) + "/dervalon-" + std::to_string(size) + ".png";
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    if (pixbuf == nullptr) {
      ADD_FAILURE() << "cannot read " << file;
      continue;
    }
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    Pixmap pixmap{gdk_pixbuf_get_width(rgba), gdk_pixbuf_get_height(rgba), {}};
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    for (int y = 0; y < pixmap.height; ++y) {
      for (int x = 0; x < pixmap.width; ++x) {
        const guint8* p = pixels + y * stride + x * 4;
        pixmap.argb.insert(pixmap.argb.end(), {p[3], p[0], p[1], p[2]});
      }
    }
    pixmaps.push_back(std::move(pixmap));
    g_object_unref(rgba);
    g_object_unref(pixbuf);
  }
  return pixmaps;
}

std::vector<Pixmap> pixmaps_of(GVariant* value) {
  std::vector<Pixmap> pixmaps;
  GVariantIter iter;
  g_variant_iter_init(&iter, value);
  gint width = 0;
  gint height = 0;
  GVariant* bytes = nullptr;
  while (g_variant_iter_next(&iter, "(ii@ay)", &width, &height, &bytes)) {
    gsize length = 0;
    const auto* data = static_cast<const guint8*>(g_variant_get_fixed_array(bytes, &length, 1));
    pixmaps.push_back({width, height, std::vector<guint8>(data, data + length)});
    g_variant_unref(bytes);
  }
  return pixmaps;
}

// One item of the menu layout, as com.canonical.dbusmenu GetLayout gives it.
struct LayoutItem {
  gint id = 0;
  std::string label;
  bool enabled = true;
  bool visible = true;
  std::string type;
  int children = 0;
};

// ---- The fixture: the program with its item registered ----------------------------------

class TrayItem : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    ASSERT_TRUE(m_display.open());
    m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(m_bus, nullptr);
    m_watcher = std::make_unique<TestWatcher>(m_bus);
    ASSERT_TRUE(m_watcher->start());
    launch();
    ASSERT_TRUE(pump_until([this] { return !m_watcher->items().empty(); }, start_timeout))
        << "the item did not register; program's standard error:\n"
        << m_program->err();
    m_service = *m_watcher->items().begin();
    ASSERT_TRUE(wait_for_window(workspace_title)) << m_program->err();
  }

  void TearDown() override {
    m_program.reset();
    m_watcher.reset();
    if (m_bus != nullptr) g_object_unref(m_bus);
  }

  void launch() {
    m_program = std::make_unique<Program>(m_home.environment(session_address()), m_home.root());
  }

  std::optional<unsigned long> wait_for_window(const char* title) {
    std::set<unsigned long> found;
    pump_until([&] { return !(found = visible_windows(title)).empty(); }, start_timeout);
    if (found.size() != 1) return std::nullopt;
    return *found.begin();
  }

  VariantPtr item_properties() {
    return call(m_bus, m_service, item_path, "org.freedesktop.DBus.Properties", "GetAll",
                g_variant_new("(s)", item_interface));
  }

  std::string menu_path() {
    VariantPtr properties = item_properties();
    if (!properties) return {};
    VariantPtr all(g_variant_get_child_value(properties.get(), 0));
    const gchar* path = nullptr;
    if (!g_variant_lookup(all.get(), "Menu", "&o", &path)) return {};
    return path;
  }

  std::vector<LayoutItem> menu_layout() {
    std::vector<LayoutItem> items;
    const std::string path = menu_path();
    VariantPtr reply = call(m_bus, m_service, path.c_str(), menu_interface, "GetLayout",
                            g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!reply) return items;
    guint revision = 0;
    VariantPtr root;
    {
      GVariant* layout = nullptr;
      g_variant_get(reply.get(), "(u@(ia{sv}av))", &revision, &layout);
      root.reset(layout);
    }
    VariantPtr children(g_variant_get_child_value(root.get(), 2));
    GVariantIter iter;
    g_variant_iter_init(&iter, children.get());
    GVariant* boxed = nullptr;
    while (g_variant_iter_next(&iter, "v", &boxed)) {
      VariantPtr child(boxed);
      LayoutItem item;
      GVariant* properties = nullptr;
      GVariant* grandchildren = nullptr;
      g_variant_get(child.get(), "(i@a{sv}@av)", &item.id, &properties, &grandchildren);
      const gchar* text = nullptr;
      gboolean flag = TRUE;
      if (g_variant_lookup(properties, "label", "&s", &text)) item.label = text;
      if (g_variant_lookup(properties, "enabled", "b", &flag)) item.enabled = flag != FALSE;
      flag = TRUE;
      if (g_variant_lookup(properties, "visible", "b", &flag)) item.visible = flag != FALSE;
      if (g_variant_lookup(properties, "type", "&s", &text)) item.type = text;
      item.children = static_cast<int>(g_variant_n_children(grandchildren));
      g_variant_unref(properties);
      g_variant_unref(grandchildren);
      items.push_back(item);
    }
    return items;
  }

  // Chooses the menu item with this label as a host does when it is clicked.
  void click(const std::string& label) {
    const std::vector<LayoutItem> items = menu_layout();
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&](const LayoutItem& item) { return item.label == label; });
    ASSERT_NE(found, items.end()) << "no menu item " << label;
    std::string error;
    VariantPtr reply =
        call(m_bus, m_service, menu_path().c_str(), menu_interface, "Event",
             g_variant_new("(isvu)", found->id, "clicked", g_variant_new_int32(0), 0u), &error);
    ASSERT_TRUE(reply) << error;
  }

  PrivateHome m_home;
  VirtualDisplay m_display;
  GDBusConnection* m_bus = nullptr;
  std::unique_ptr<TestWatcher> m_watcher;
  std::unique_ptr<Program> m_program;
  std::string m_service;
};

TEST_F(TrayItem, RegistersWithTheProductNameTooltipAndTheIconPixmaps) {
  // Registered under a bus name of its own, at which the item object answers.
  ASSERT_EQ(m_watcher->registrations().size(), 1u);
  EXPECT_EQ(m_watcher->registrations()[0], m_service);
  EXPECT_TRUE(
      m_service.starts_with("org.kde.StatusNotifierItem-" + std::to_string(m_program->pid())))
      << m_service;

  VariantPtr properties = item_properties();
  ASSERT_TRUE(properties);
  VariantPtr all(g_variant_get_child_value(properties.get(), 0));
  const std::map<std::string, std::string> texts = {{"Category", "ApplicationStatus"},
                                                    {"Title", "DERVALON"},
                                                    {"Status", "Active"},
                                                    {"IconName", ""},
                                                    {"Id", "app.kelo.workspace"}};
  for (const auto& [name, expected] : texts) {
    const gchar* value = nullptr;
    ASSERT_TRUE(g_variant_lookup(all.get(), name.c_str(), "&s", &value)) << name;
    EXPECT_EQ(value, expected) << name;
  }
  gboolean is_menu = TRUE;
  ASSERT_TRUE(g_variant_lookup(all.get(), "ItemIsMenu", "b", &is_menu));
  EXPECT_FALSE(is_menu);

  VariantPtr tooltip(g_variant_lookup_value(all.get(), "ToolTip", G_VARIANT_TYPE("(sa(iiay)ss)")));
  ASSERT_TRUE(tooltip) << "ToolTip missing or not (sa(iiay)ss)";
  const gchar* icon_name = nullptr;
  const gchar* title = nullptr;
  const gchar* description = nullptr;
  GVariant* tooltip_pixmaps = nullptr;
  g_variant_get(tooltip.get(), "(&s@a(iiay)&s&s)", &icon_name, &tooltip_pixmaps, &title,
                &description);
  EXPECT_STREQ(title, "DERVALON");
  EXPECT_STREQ(icon_name, "");
  EXPECT_STREQ(description, "");
  EXPECT_EQ(g_variant_n_children(tooltip_pixmaps), 0u);
  g_variant_unref(tooltip_pixmaps);

  VariantPtr pixmap_value(
      g_variant_lookup_value(all.get(), "IconPixmap", G_VARIANT_TYPE("a(iiay)")));
  ASSERT_TRUE(pixmap_value);
  const std::vector<Pixmap> pixmaps = pixmaps_of(pixmap_value.get());
  const std::vector<Pixmap> expected = expected_pixmaps();
  ASSERT_EQ(pixmaps.size(), expected.size());
  for (std::size_t i = 0; i < pixmaps.size(); ++i) {
    EXPECT_EQ(pixmaps[i].width, expected[i].width);
    EXPECT_EQ(pixmaps[i].height, expected[i].height);
    EXPECT_TRUE(pixmaps[i].argb == expected[i].argb) << "pixmap " << expected[i].width << " px";
  }
  // Byte order, independently of the conversion above: in the 128 px image a corner is
  // transparent and the shield's face at (40, 60) is the opaque blue #2458c4.
  const Pixmap& large = pixmaps.back();
  ASSERT_EQ(large.width, 128);
  EXPECT_EQ(large.argb[0], 0x00);
  const std::ptrdiff_t face = (60 * 128 + 40) * 4;
  EXPECT_EQ((std::vector<guint8>(large.argb.begin() + face, large.argb.begin() + face + 4)),
            (std::vector<guint8>{0xFF, 0x24, 0x58, 0xC4}));
}

TEST_F(TrayItem, WindowsCarryTheApplicationIconAsTheirDefault) {
  click("Yerel Kasa");
  for (const char* title : {workspace_title, vault_title}) {
    const auto window = wait_for_window(title);
    ASSERT_TRUE(window) << title;
    const auto icons = m_display.icons(*window);
    std::vector<int> sizes;
    for (const auto& [size, pixels] : icons) sizes.push_back(size);
    EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48, 64, 128})) << title;
    // The shield's face at (40, 60) of the 128 px image, as 0xAARRGGBB.
    ASSERT_TRUE(icons.contains(128)) << title;
    // Xlib hands 32-bit items over in a long each, sign-extended.
    EXPECT_EQ(icons.at(128)[60 * 128 + 40] & 0xFFFFFFFFul, 0xFF2458C4ul) << title;
  }
}

TEST_F(TrayItem, MenuIsExactlyTheThreeItemsInOrder) {
  const std::vector<LayoutItem> items = menu_layout();
  const std::vector<std::string> labels = {"Çalışma Alanı", "Yerel Kasa", "Çıkış"};
  ASSERT_EQ(items.size(), labels.size());
  std::set<gint> ids;
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].label, labels[i]);
    EXPECT_TRUE(items[i].enabled) << labels[i];
    EXPECT_TRUE(items[i].visible) << labels[i];
    EXPECT_TRUE(items[i].type.empty() || items[i].type == "standard") << labels[i];
    EXPECT_EQ(items[i].children, 0) << labels[i];
    ids.insert(items[i].id);
  }
  EXPECT_EQ(ids.size(), labels.size());
}

TEST_F(TrayItem, LeftAndMiddleClicksOpenNothingAndTheContextMenuOpensTheMenu) {
  const std::set<unsigned long> windows_before = visible_windows(".*");
  const int popups_before = m_display.popups();
  for (const char* method : {"Activate", "SecondaryActivate"}) {
    std::string error;
    ASSERT_TRUE(call(m_bus, m_service, item_path, item_interface, method,
                     g_variant_new("(ii)", 10, 10), &error))
        << method << ": " << error;
  }
  // The item answers once it has handled the calls; a further round trip through the
  // menu and the display makes sure anything they queued has run.
  ASSERT_EQ(menu_layout().size(), 3u);
  EXPECT_EQ(visible_windows(".*"), windows_before);
  EXPECT_EQ(m_display.popups(), popups_before);
  EXPECT_TRUE(visible_windows(vault_title).empty());

  // The same probe does see the menu that ContextMenu opens.
  ASSERT_TRUE(call(m_bus, m_service, item_path, item_interface, "ContextMenu",
                   g_variant_new("(ii)", 200, 200)));
  EXPECT_TRUE(pump_until([&] { return m_display.popups() > popups_before; }, step_timeout));
}

TEST_F(TrayItem, VaultItemCreatesTheVaultWindowAndShowsItAgainWhenHidden) {
  ASSERT_TRUE(visible_windows(vault_title).empty());
  click("Yerel Kasa");
  const auto vault = wait_for_window(vault_title);
  ASSERT_TRUE(vault) << m_program->err();

  m_display.unmap(*vault);
  ASSERT_TRUE(pump_until([] { return visible_windows(vault_title).empty(); }, step_timeout));
  click("Yerel Kasa");
  const auto shown = wait_for_window(vault_title);
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, *vault) << "the hidden window is shown again, not replaced";
  EXPECT_TRUE(m_program->running());
}

TEST_F(TrayItem, WorkspaceItemCreatesANewWorkspaceWindowAfterItWasClosed) {
  // With the vault window open, closing the workspace window leaves the program running.
  click("Yerel Kasa");
  ASSERT_TRUE(wait_for_window(vault_title));
  const auto first = wait_for_window(workspace_title);
  ASSERT_TRUE(first);
  m_display.close(*first);
  ASSERT_TRUE(pump_until([] { return visible_windows(workspace_title).empty(); }, step_timeout));
  ASSERT_TRUE(m_program->running());

  click("Çalışma Alanı");
  const auto second = wait_for_window(workspace_title);
  ASSERT_TRUE(second) << m_program->err();
  EXPECT_NE(*second, *first) << "a new window";
  EXPECT_EQ(m_watcher->items().count(m_service), 1u) << "the item stays while windows close";
}

TEST_F(TrayItem, QuitEndsTheProgramWithZeroAndTheItemLeavesTheBus) {
  click("Yerel Kasa");
  ASSERT_TRUE(wait_for_window(vault_title));
  ASSERT_TRUE(name_has_owner(m_bus, m_service));

  click("Çıkış");
  const auto code = m_program->wait_exit(step_timeout);
  ASSERT_TRUE(code) << "still running after Quit";
  EXPECT_EQ(*code, 0) << m_program->err();
  EXPECT_TRUE(pump_until([&] { return m_watcher->gone().contains(m_service); }, step_timeout));
  EXPECT_FALSE(name_has_owner(m_bus, m_service));
  EXPECT_TRUE(m_watcher->items().empty());
  EXPECT_EQ(m_program->err().find("Failed to setup app"), std::string::npos);
}

TEST_F(TrayItem, QuitEndsTheProgramWhileAPrintDialogIsOpen) {
  const auto workspace = wait_for_window(workspace_title);
  ASSERT_TRUE(workspace);
  // The user clicks the page, which opens the print dialog; it runs a loop of its own.
  const auto before = visible_windows(".*");
  xdotool({"mousemove", "--window", std::to_string(*workspace), "300", "300", "click", "1"});
  ASSERT_TRUE(
      pump_until([&] { return visible_windows(".*").size() > before.size(); }, start_timeout))
      << m_program->err();

  click("Çıkış");
  const auto code = m_program->wait_exit(step_timeout);
  ASSERT_TRUE(code) << "still running after Quit";
  EXPECT_EQ(*code, 0) << m_program->err();
  // The dialog was cancelled; the program did not need to end itself.
  EXPECT_EQ(m_program->err().find("a dialog kept the program"), std::string::npos)
      << m_program->err();
}

// ---- A watcher that comes later, and one that comes back -------------------------------

TEST(TrayWatcherLater, RegistersWhenAWatcherAppearsAndAgainWhenItReturns) {
  VirtualDisplay display;
  ASSERT_TRUE(display.open());
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  PrivateHome home;
  ASSERT_FALSE(session_address().empty()) << "run under dbus-run-session";
  Program program(home.environment(session_address()), home.root());

  // No watcher yet: the program runs with its window and its item's name on the bus.
  const std::string prefix = "org.kde.StatusNotifierItem-" + std::to_string(program.pid()) + "-";
  ASSERT_TRUE(pump_until([] { return !visible_windows(workspace_title).empty(); }, start_timeout))
      << program.err();
  ASSERT_TRUE(pump_until([&] { return !names_with_prefix(bus, prefix).empty(); }, step_timeout));
  EXPECT_TRUE(program.running());

  for (int round = 1; round <= 2; ++round) {
    TestWatcher watcher(bus);
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(pump_until([&] { return !watcher.items().empty(); }, step_timeout))
        << "round " << round << ": the item did not register";
    EXPECT_TRUE(watcher.items().begin()->starts_with(prefix));
    // Leaving the scope stops the watcher; the next round is a watcher that comes back.
  }
  EXPECT_TRUE(program.running());
  g_object_unref(bus);
}

// ---- No session bus at all ----------------------------------------------------------------

struct NoBusCase {
  const char* name;
  std::optional<std::string> address;  // nullopt: DBUS_SESSION_BUS_ADDRESS unset
};

class TrayWithoutSessionBus : public ::testing::TestWithParam<NoBusCase> {};

TEST_P(TrayWithoutSessionBus, FallsBackToTheStatusIconAndEndsWithZeroWhenTheWindowCloses) {
  VirtualDisplay display;
  ASSERT_TRUE(display.open());
  PrivateHome home;
  // With the variable unset the runtime folder holds no "bus" socket either.
  Program program(home.environment(GetParam().address), home.root());
  std::set<unsigned long> windows;
  ASSERT_TRUE(pump_until([&] { return !(windows = visible_windows(workspace_title)).empty(); },
                         start_timeout))
      << program.err();
  EXPECT_TRUE(program.running());
  EXPECT_EQ(program.err().find("Failed to setup app"), std::string::npos) << program.err();

  display.close(*windows.begin());
  const auto code = program.wait_exit(step_timeout);
  ASSERT_TRUE(code) << "still running after its only window closed";
  EXPECT_EQ(*code, 0) << program.err();
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, TrayWithoutSessionBus,
    ::testing::Values(NoBusCase{"Unset", std::nullopt},
                      NoBusCase{"Unreachable", std::string("unix:path=/nonexistent/bus")},
                      NoBusCase{"UnknownTransport", std::string("disabled:")}),
    [](const ::testing::TestParamInfo<NoBusCase>& tested) { return tested.param.name; });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // A filter that selects nothing is a mistake in the test registration, not a pass.
  if (::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    std::fprintf(stderr, "no test selected\n");
    return 1;
  }
  return result;
}

#include <sys/stat.h>

#include <set>

#include "base/log.hpp"
#include "dervalon/identity.hpp"
#include "shell/platform/gtk/gtk_shell.hpp"
#include "shell/platform/gtk/tray_icon.hpp"

namespace dervalon::shell::gtk {

namespace tray {

GObjectPtr<GDBusConnection> connect_session_bus() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || address[0] == '\0') {
    // GIO looks at $XDG_RUNTIME_DIR/bus next, and then autolaunches; only the first counts.
    const std::string socket = std::string(g_get_user_runtime_dir()) + "/bus";
    struct stat info {};
    if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return nullptr;
  }
  GErrorHolder error;
  GObjectPtr<GDBusConnection> connection(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!connection) {
    base::log_warning("no session bus for the tray item (" + error.message() +
                      "); using the status icon");
  }
  return connection;
}

TrayIcon::TrayIcon(const TraySettings& settings)
    : m_tooltip(settings.tooltip), m_events(settings.menu, settings.on_menu_event) {}

std::expected<std::unique_ptr<TrayIcon>, std::string> TrayIcon::create(
    const TraySettings& settings) {
  std::set<std::string, std::less<>> ids;
  for (const TrayMenuItem& item : settings.menu) {
    if (item.id.empty()) return std::unexpected(std::string("a tray menu item has no identifier"));
    if (!ids.insert(item.id).second) {
      return std::unexpected("two tray menu items have the identifier " + item.id);
    }
  }
  std::unique_ptr<TrayIcon> icon(new TrayIcon(settings));

  // An icon that does not decode leaves the tray without an image; that is no failure.
  auto images = AppIconImages::load();
  if (images) {
    if (settings.with_icon) icon->m_icon = std::move(*images);
  } else {
    base::log_warning(images.error());
  }
  const AppIconImages* image = icon->m_icon ? &*icon->m_icon : nullptr;

  icon->build_menu();
  const std::string name(identity::identifier);
  const std::string title(identity::product_name);
  icon->m_fallback =
      std::make_unique<StatusIconFallback>(name, title, icon->m_tooltip, image, icon->m_menu);

  GObjectPtr<GDBusConnection> bus = connect_session_bus();
  if (bus) {
    const ItemContent content{name, title, icon->m_tooltip, image, &icon->m_events};
    auto item = StatusNotifierItem::start(bus.get(), content, *icon);
    if (item) {
      // The status icon appears only if no watcher takes the item.
      icon->m_item = std::move(*item);
      return icon;
    }
    base::log_warning(item.error() + "; using the status icon");
  }
  icon->m_fallback->set_visible(true);
  return icon;
}

TrayIcon::~TrayIcon() { remove(); }

void TrayIcon::build_menu() {
  m_menu = GTK_MENU(gtk_menu_new());
  g_object_ref_sink(m_menu);
  const std::vector<TrayMenuItem>& items = m_events.items();
  for (std::size_t index = 0; index < items.size(); ++index) {
    // With a plain label: an underscore in the text is shown, not taken as a mnemonic.
    GtkWidget* widget = gtk_menu_item_new_with_label(items[index].text.c_str());
    gtk_widget_set_sensitive(widget, items[index].enabled ? TRUE : FALSE);
    m_menu_slots.push_back(std::make_unique<MenuSlot>(this, index));
    g_signal_connect(widget, "activate", G_CALLBACK(&TrayIcon::menu_item_activate_cb),
                     m_menu_slots.back().get());
    gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), widget);
  }
  gtk_widget_show_all(GTK_WIDGET(m_menu));
}

void TrayIcon::menu_item_activate_cb(GtkMenuItem* /*item*/, gpointer data) {
  auto* slot = static_cast<MenuSlot*>(data);
  guarded("menu item", [slot] { slot->owner->m_events.post(slot->index); });
}

void TrayIcon::remove() {
  if (m_removed) return;
  m_removed = true;
  m_events.close();
  m_item.reset();
  m_fallback.reset();
  if (m_menu != nullptr) {
    gtk_widget_destroy(GTK_WIDGET(m_menu));  // also takes down an open popup
    g_object_unref(m_menu);
    m_menu = nullptr;
  }
}

void TrayIcon::item_registered() {
  m_item_registered = true;
  if (m_fallback) m_fallback->set_visible(false);
}

void TrayIcon::item_unregistered() {
  m_item_registered = false;
  if (m_fallback) m_fallback->set_visible(true);
}

bool TrayIcon::shown() const {
  return !m_removed && (m_item_registered || (m_fallback && m_fallback->embedded()));
}

void TrayIcon::context_menu_requested(int x, int y) {
  // A host without dbusmenu support asks the item for its menu: it opens at (x, y),
  // screen coordinates, where the host's pointer was.
  if (m_menu == nullptr) return;
  GdkWindow* root = gdk_get_default_root_window();
  const GdkRectangle at{x, y, 1, 1};
  // The request comes over the bus, not from a GDK event: a right-button press on the
  // pointer device stands in as the trigger, which GTK uses for its pointer grab.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  trigger->button.window = GDK_WINDOW(g_object_ref(root));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.button = GDK_BUTTON_SECONDARY;
  trigger->button.x_root = x;
  trigger->button.y_root = y;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(root));
  gdk_event_set_device(trigger, gdk_seat_get_pointer(seat));
  gtk_menu_popup_at_rect(m_menu, root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         trigger);
  gdk_event_free(trigger);  // also drops the window reference
}

}  // namespace tray

std::expected<void, std::string> GtkShell::create_tray(const TraySettings& settings) {
  auto icon = tray::TrayIcon::create(settings);
  if (!icon) return std::unexpected(icon.error());
  // The shell keeps the icon until it is destroyed; the exit clean-up removes it.
  m_tray = icon->get();
  on_exit([this, held = std::move(*icon)] {
    m_tray = nullptr;
    held->remove();
  });
  return {};
}

}  // namespace dervalon::shell::gtk

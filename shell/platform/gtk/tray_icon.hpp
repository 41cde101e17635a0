// The tray icon on GTK: a StatusNotifierItem while a StatusNotifierWatcher shows it, a
// GtkStatusIcon otherwise, with one menu and one queue of menu events for both.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/platform/gtk/status_icon_fallback.hpp"
#include "shell/platform/gtk/status_notifier_item.hpp"
#include "shell/platform/gtk/tray_support.hpp"
#include "shell/webview_shell.hpp"

namespace dervalon::shell::gtk::tray {

// The session bus, or null when there is none. An explicit DBUS_SESSION_BUS_ADDRESS or
// the per-user bus socket is used; GIO's X11 autolaunch is not, because it would start
// a private bus that no tray host watches.
[[nodiscard]] GObjectPtr<GDBusConnection> connect_session_bus();

class TrayIcon final : public ItemListener {
 public:
  // Fails only on settings that cannot make a menu; a missing bus, watcher or tray host
  // is not a failure. The application icon also becomes the windows' default icon.
  [[nodiscard]] static std::expected<std::unique_ptr<TrayIcon>, std::string> create(
      const TraySettings& settings);
  ~TrayIcon() override;
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // The exit clean-up: the item leaves the bus, the status icon is hidden, and menu
  // events still queued are dropped.
  void remove();

  // Whether a tray host shows the icon now.
  [[nodiscard]] bool shown() const;

  void item_registered() override;
  void item_unregistered() override;
  void context_menu_requested(int x, int y) override;

 private:
  explicit TrayIcon(const TraySettings& settings);
  void build_menu();
  static void menu_item_activate_cb(GtkMenuItem* item, gpointer data);

  struct MenuSlot {
    TrayIcon* owner = nullptr;
    std::size_t index = 0;
  };

  std::string m_tooltip;
  std::optional<AppIconImages> m_icon;  // empty: no image
  MenuEvents m_events;
  GtkMenu* m_menu = nullptr;  // owned: sunk reference
  std::vector<std::unique_ptr<MenuSlot>> m_menu_slots;
  std::unique_ptr<StatusIconFallback> m_fallback;
  std::unique_ptr<StatusNotifierItem> m_item;
  bool m_removed = false;
  bool m_item_registered = false;
};

}  // namespace dervalon::shell::gtk::tray

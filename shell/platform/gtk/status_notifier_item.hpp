// The tray icon as a StatusNotifierItem on the D-Bus session bus, with its menu
// exported through libdbusmenu-glib on the same connection.
#pragma once

#include <gio/gio.h>
#include <libdbusmenu-glib/server.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "shell/platform/gtk/tray_support.hpp"

namespace dervalon::shell::gtk::tray {

inline constexpr const char* item_object_path = "/StatusNotifierItem";
inline constexpr const char* item_interface = "org.kde.StatusNotifierItem";
inline constexpr const char* menu_object_path = "/MenuBar";
inline constexpr const char* watcher_bus_name = "org.kde.StatusNotifierWatcher";
inline constexpr const char* watcher_object_path = "/StatusNotifierWatcher";
inline constexpr const char* watcher_interface = "org.kde.StatusNotifierWatcher";

// What the item shows.
struct ItemContent {
  std::string id;                       // the item's Id: the application identifier
  std::string title;                    // the item's Title: the product name
  std::string tooltip;                  // the ToolTip's title
  const AppIconImages* icon = nullptr;  // null: no image
  const MenuEvents* menu = nullptr;
};

// Told when the item starts or stops being shown by a watcher, and when a host asks
// the item to show its context menu itself.
class ItemListener {
 public:
  virtual ~ItemListener() = default;
  virtual void item_registered() = 0;
  virtual void item_unregistered() = 0;
  virtual void context_menu_requested(int x, int y) = 0;
};

class StatusNotifierItem {
 public:
  // Exports the item and the menu on `connection`, takes a bus name of its own and
  // registers with the StatusNotifierWatcher whenever one is on the bus; `content`
  // and `listener` must outlive the item.
  [[nodiscard]] static std::expected<std::unique_ptr<StatusNotifierItem>, std::string> start(
      GDBusConnection* connection, const ItemContent& content, ItemListener& listener);
  // Removes the item and the menu from the bus and gives up the bus name.
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

 private:
  StatusNotifierItem(GDBusConnection* connection, const ItemContent& content,
                     ItemListener& listener);
  std::expected<void, std::string> export_objects();
  void build_menu();
  void try_register();

  static void method_call_cb(GDBusConnection* connection, const gchar* sender,
                             const gchar* object_path, const gchar* interface_name,
                             const gchar* method_name, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* get_property_cb(GDBusConnection* connection, const gchar* sender,
                                   const gchar* object_path, const gchar* interface_name,
                                   const gchar* property_name, GError** error, gpointer data);
  static void name_acquired_cb(GDBusConnection* connection, const gchar* name, gpointer data);
  static void name_lost_cb(GDBusConnection* connection, const gchar* name, gpointer data);
  static void watcher_appeared_cb(GDBusConnection* connection, const gchar* name,
                                  const gchar* owner, gpointer data);
  static void watcher_vanished_cb(GDBusConnection* connection, const gchar* name, gpointer data);
  static void registered_cb(GObject* source, GAsyncResult* result, gpointer data);
  static void closed_cb(GDBusConnection* connection, gboolean remote_peer_vanished, GError* error,
                        gpointer data);
  static void item_activated_cb(DbusmenuMenuitem* item, guint timestamp, gpointer data);

  struct MenuEntry {
    StatusNotifierItem* owner = nullptr;
    std::size_t index = 0;
    GObjectPtr<DbusmenuMenuitem> item;
    gulong handler = 0;
  };

  GObjectPtr<GDBusConnection> m_connection;
  ItemContent m_content;
  ItemListener& m_listener;
  // The item's interface description, released last.
  std::unique_ptr<GDBusNodeInfo, Releaser<g_dbus_node_info_unref>> m_node;
  guint m_object_id = 0;
  guint m_own_id = 0;
  guint m_watch_id = 0;
  gulong m_closed_handler = 0;
  GObjectPtr<GCancellable> m_cancellable;
  GObjectPtr<DbusmenuServer> m_menu_server;
  GObjectPtr<DbusmenuMenuitem> m_menu_root;
  std::vector<std::unique_ptr<MenuEntry>> m_entries;
  std::string m_well_known_name;
  std::string m_service;  // empty until the bus name is settled
  bool m_watcher_present = false;
  bool m_registered = false;
  bool m_closed = false;
};

}  // namespace dervalon::shell::gtk::tray

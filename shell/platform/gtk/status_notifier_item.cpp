/*
 * Puts a tray item on the session bus: an object that answers the item's properties and methods, a
 * dbusmenu tree, and a bus name to register with the watcher. Once start has exported all of this,
 * the rest is driven by callbacks: the name callbacks settle m_service, the watcher callbacks set
 * m_watcher_present, and try_register sends the registration when both are there. Its outcome, a
 * vanished watcher and a closed connection reach the ItemListener, while menu clicks go to
 * MenuEvents. The callbacks hold raw pointers to the item or its menu entries, so the destructor
 * has to detach them before the members go.
 */
#include "shell/platform/gtk/status_notifier_item.hpp"

#include <libdbusmenu-glib/menuitem.h>
#include <unistd.h>

#include <atomic>

#include "base/log.hpp"

namespace dervalon::shell::gtk::tray {
namespace {

// The org.kde.StatusNotifierItem interface as the freedesktop StatusNotifierItem
// description gives it.
constexpr const char* item_introspection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// A watcher that stays silent for 10 seconds makes the call finish with an error, which
// registered_cb treats like a refusal.
constexpr int register_timeout_ms = 10000;

// dbusmenu labels use "_" for a mnemonic; a literal underscore is written twice.
std::string dbusmenu_label(const std::string& text) {
  std::string label;
  // "save_as" becomes "save__as". Going byte by byte is fine for UTF-8, since the byte for "_"
  // does not occur inside a multi-byte character.
  for (const char c : text) {
    label.push_back(c);
    if (c == '_') label.push_back('_');
  }
  return label;
}

// An empty array has no child to take its type from, so the element type is named. The result is a
// floating reference, which the container or reply it is put into takes over.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// A bus name of the form other StatusNotifierItems use, unique to this item.
std::string well_known_name() {
  // Incremented before use: process 4242 gets names ending in -4242-1, then -4242-2.
  static std::atomic<unsigned> counter{0};
  return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
         std::to_string(++counter);
}

}  // namespace

// Takes its own reference to the connection and copies the content, but the icon and menu pointers
// in that copy still refer to the caller's objects. Nothing is on the bus until export_objects
// runs.
StatusNotifierItem::StatusNotifierItem(GDBusConnection* connection, const ItemContent& content,
                                       ItemListener& listener)
    : m_connection(G_DBUS_CONNECTION(g_object_ref(connection))),
      m_content(content),
      m_listener(listener),
      m_cancellable(g_cancellable_new()) {}

std::expected<std::unique_ptr<StatusNotifierItem>, std::string> StatusNotifierItem::start(
    GDBusConnection* connection, const ItemContent& content, ItemListener& listener) {
  // The constructor is private, so make_unique cannot reach it. If the export fails, the
  // half-started item is destroyed here, which is why the destructor tests each id for 0.
  std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem(connection, content, listener));
  if (auto exported = item->export_objects(); !exported) return std::unexpected(exported.error());
  return item;
}

std::expected<void, std::string> StatusNotifierItem::export_objects() {
  GErrorHolder error;
  m_node.reset(g_dbus_node_info_new_for_xml(item_introspection, error.out()));
  if (m_node == nullptr) {
    return std::unexpected("bad item interface description: " + error.message());
  }
  // The null entry is the property setter: every property in the description is read-only.
  static const GDBusInterfaceVTable vtable{
      &StatusNotifierItem::method_call_cb, &StatusNotifierItem::get_property_cb, nullptr, {}};
  // The object is exported before a name is requested and before the watcher is told, so a host
  // that hears of the item finds it answering. An id of 0 means failure.
  m_object_id =
      g_dbus_connection_register_object(m_connection.get(), item_object_path, m_node->interfaces[0],
                                        &vtable, this, nullptr, error.out());
  if (m_object_id == 0) return std::unexpected("cannot export the tray item: " + error.message());
  build_menu();

  // The bus going away must not end the program: the fallback icon takes over.
  g_dbus_connection_set_exit_on_close(m_connection.get(), FALSE);
  // The connection is shared and can outlive the item, so the handler id is kept for the
  // destructor to disconnect.
  m_closed_handler = g_signal_connect(m_connection.get(), "closed",
                                      G_CALLBACK(&StatusNotifierItem::closed_cb), this);

  m_well_known_name = well_known_name();
  // Without queueing, a name that is already taken is reported to name_lost_cb instead of being
  // waited for, and the item goes on under the connection's unique name.
  m_own_id = g_bus_own_name_on_connection(
      m_connection.get(), m_well_known_name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      &StatusNotifierItem::name_acquired_cb, &StatusNotifierItem::name_lost_cb, this, nullptr);
  // One of the two callbacks also runs for the state found at the start. With no watcher on the
  // bus, watcher_vanished_cb reports item_unregistered, and that is what brings up the fallback
  // icon.
  m_watch_id = g_bus_watch_name_on_connection(
      m_connection.get(), watcher_bus_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
      &StatusNotifierItem::watcher_appeared_cb, &StatusNotifierItem::watcher_vanished_cb, this,
      nullptr);
  return {};
}

void StatusNotifierItem::build_menu() {
  // DbusmenuServer exports on the process's shared session connection, the one the
  // item uses: g_bus_get hands out the same GDBusConnection.
  m_menu_server.reset(dbusmenu_server_new(menu_object_path));
  m_menu_root.reset(dbusmenu_menuitem_new());
  const std::vector<TrayMenuItem>& items = m_content.menu->items();
  for (std::size_t index = 0; index < items.size(); ++index) {
    // The signal handler gets the entry's address. Each entry is allocated on its own because
    // growing m_entries moves the pointers but leaves the entries where they are.
    auto entry = std::make_unique<MenuEntry>();
    entry->owner = this;
    entry->index = index;
    // dbusmenu ids are integers; 0 is the root, the items are 1, 2, 3 in menu order.
    entry->item.reset(dbusmenu_menuitem_new_with_id(static_cast<gint>(index + 1)));
    DbusmenuMenuitem* item = entry->item.get();
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL,
                                   dbusmenu_label(items[index].text).c_str());
    dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED,
                                        items[index].enabled ? TRUE : FALSE);
    dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_VISIBLE, TRUE);
    entry->handler =
        g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                         G_CALLBACK(&StatusNotifierItem::item_activated_cb), entry.get());
    dbusmenu_menuitem_child_append(m_menu_root.get(), item);
    m_entries.push_back(std::move(entry));
  }
  // The root is handed over last, so the server gets the complete tree instead of announcing items
  // one by one.
  dbusmenu_server_set_root(m_menu_server.get(), m_menu_root.get());
}

StatusNotifierItem::~StatusNotifierItem() {
  // A registration still in flight completes later, when the item no longer exists. Cancelling it
  // makes registered_cb return before it touches the dead pointer.
  g_cancellable_cancel(m_cancellable.get());
  if (m_watch_id != 0) g_bus_unwatch_name(m_watch_id);
  if (m_closed_handler != 0) g_signal_handler_disconnect(m_connection.get(), m_closed_handler);
  if (m_object_id != 0) g_dbus_connection_unregister_object(m_connection.get(), m_object_id);
  // Something else may still hold a reference to a menu item, so the handlers are removed while
  // the entries they point to exist.
  for (auto& entry : m_entries) g_signal_handler_disconnect(entry->item.get(), entry->handler);
  // Dropping the server removes the menu's object from the bus.
  m_menu_server.reset();
  m_entries.clear();
  m_menu_root.reset();
  // Releasing the bus name is what tells watchers and hosts that the item is gone.
  if (m_own_id != 0) g_bus_unown_name(m_own_id);
  // The messages that withdraw the objects and the name may still be queued; flushing sends them
  // even if the process exits right after. A closed connection has nothing left to send to.
  if (!m_closed && !g_dbus_connection_is_closed(m_connection.get())) {
    g_dbus_connection_flush_sync(m_connection.get(), nullptr, nullptr);
  }
}

// Called when the name is settled and when a watcher appears, in whichever order these happen. The
// first call finds a condition unmet and returns; the second one registers.
void StatusNotifierItem::try_register() {
  if (m_closed || !m_watcher_present || m_service.empty()) return;
  g_dbus_connection_call(m_connection.get(), watcher_bus_name, watcher_object_path,
                         watcher_interface, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", m_service.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         register_timeout_ms, m_cancellable.get(),
                         &StatusNotifierItem::registered_cb, this);
}

// Finishes the call begun by try_register. The finish function has to run first, as it alone
// yields the reply or the error that tells whether the item still exists.
void StatusNotifierItem::registered_cb(GObject* source, GAsyncResult* result, gpointer data) {
  GErrorHolder error;
  const GVariantPtr reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  // A cancelled call means the item is being removed: `data` may be gone already.
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<StatusNotifierItem*>(data);
  guarded("item registration", [&] {
    if (error) {
      base::log_warning("the tray watcher refused the item: " + error.message());
      self->m_registered = false;
      self->m_listener.item_unregistered();
    } else if (self->m_watcher_present) {
      // A success that arrives after the watcher has vanished is ignored: item_unregistered has
      // already been reported, and reporting the item as registered now would hide the fallback
      // with no watcher to show the item.
      self->m_registered = true;
      self->m_listener.item_registered();
    }
  });
}

void StatusNotifierItem::name_acquired_cb(GDBusConnection* /*connection*/, const gchar* name,
                                          gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  guarded("bus name", [&] {
    self->m_service = name;
    self->try_register();
  });
}

void StatusNotifierItem::name_lost_cb(GDBusConnection* connection, const gchar* /*name*/,
                                      gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  guarded("bus name", [&] {
    // Without a usable connection there is nothing to register on.
    if (connection == nullptr || self->m_closed) return;
    // Someone else holds the name: register under the connection's unique name, at
    // which the item's object is exported just the same.
    const char* unique = g_dbus_connection_get_unique_name(connection);
    // Once the unique name, such as ":1.42", is in use, another loss of the well-known name
    // changes nothing and must not register the item again.
    if (unique == nullptr || self->m_service == unique) return;
    self->m_service = unique;
    self->try_register();
  });
}

// Also runs when a watcher comes back after a restart, so the item registers again under the name
// it already has. If the name is not settled yet, try_register returns and the name callback does
// the work.
void StatusNotifierItem::watcher_appeared_cb(GDBusConnection* /*connection*/, const gchar* /*name*/,
                                             const gchar* /*owner*/, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  guarded("tray watcher", [&] {
    self->m_watcher_present = true;
    self->try_register();
  });
}

// m_service is kept, as the bus name does not depend on the watcher and serves for the next one.
void StatusNotifierItem::watcher_vanished_cb(GDBusConnection* /*connection*/, const gchar* /*name*/,
                                             gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  guarded("tray watcher", [&] {
    self->m_watcher_present = false;
    self->m_registered = false;
    self->m_listener.item_unregistered();
  });
}

void StatusNotifierItem::closed_cb(GDBusConnection* /*connection*/,
                                   gboolean /*remote_peer_vanished*/, GError* /*error*/,
                                   gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  guarded("session bus", [&] {
    // Nothing resets this flag: try_register stays silent from here on and the destructor skips
    // the flush. The listener can hear item_unregistered more than once, so it has to accept
    // repeats.
    self->m_closed = true;
    self->m_watcher_present = false;
    self->m_registered = false;
    self->m_listener.item_unregistered();
  });
}

// Posts the zero-based index, not the dbusmenu id: the item with id 3 posts 2. The entry leads
// back to its owner, as the signal carries one data pointer only.
void StatusNotifierItem::item_activated_cb(DbusmenuMenuitem* /*item*/, guint /*timestamp*/,
                                           gpointer data) {
  auto* entry = static_cast<MenuEntry*>(data);
  guarded("menu item", [&] { entry->owner->m_content.menu->post(entry->index); });
}

void StatusNotifierItem::method_call_cb(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                                        const gchar* /*object_path*/,
                                        const gchar* /*interface_name*/, const gchar* method_name,
                                        GVariant* parameters, GDBusMethodInvocation* invocation,
                                        gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  bool answered = false;
  guarded("item method", [&] {
    const std::string method(method_name);
    // A left click (Activate), a middle click (SecondaryActivate) and the wheel (Scroll)
    // do nothing; only the context menu has an effect.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Replying uses up the invocation. Setting the flag at once keeps the error reply below from
    // answering a second time if the listener fails afterwards.
    answered = true;
    if (method == "ContextMenu") {
      gint x = 0;
      gint y = 0;
      // GDBus checks the arguments against the introspection data before calling, so they are two
      // integers here. The caller already has its reply and does not wait for the menu.
      g_variant_get(parameters, "(ii)", &x, &y);
      self->m_listener.context_menu_requested(x, y);
    }
  });
  if (!answered) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                               "the tray item could not handle the call");
  }
}

// Answers from m_content, which does not change after construction, so repeated reads agree.
GVariant* StatusNotifierItem::get_property_cb(GDBusConnection* /*connection*/,
                                              const gchar* /*sender*/, const gchar* /*object_path*/,
                                              const gchar* /*interface_name*/,
                                              const gchar* property_name, GError** error,
                                              gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  GVariant* value = nullptr;
  guarded("item property", [&] {
    const std::string name(property_name);
    const ItemContent& content = self->m_content;
    if (name == "Category") {
      value = g_variant_new_string("ApplicationStatus");
    } else if (name == "Id") {
      value = g_variant_new_string(content.id.c_str());
    } else if (name == "Title") {
      value = g_variant_new_string(content.title.c_str());
    } else if (name == "Status") {
      value = g_variant_new_string("Active");
    } else if (name == "WindowId") {
      value = g_variant_new_int32(0);
    } else if (name == "IconPixmap") {
      // The pixel data is converted afresh on each read.
      value = content.icon != nullptr ? content.icon->to_argb32_variant() : no_pixmaps();
    } else if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
      value = no_pixmaps();
    } else if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
               name == "AttentionIconName" || name == "AttentionMovieName") {
      value = g_variant_new_string("");
    } else if (name == "ToolTip") {
      // (icon name, icon pixmaps, title, description): the title alone.
      value = g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), content.tooltip.c_str(), "");
    } else if (name == "ItemIsMenu") {
      // False tells hosts that the item is more than a menu, so a left click may arrive as
      // Activate, which is answered without effect.
      value = g_variant_new_boolean(FALSE);
    } else if (name == "Menu") {
      // Has to be the path build_menu gave the dbusmenu server, or hosts find no menu there.
      value = g_variant_new_object_path(menu_object_path);
    }
  });
  // GDBus requires an error whenever null is returned. This covers an unknown name as well as a
  // branch that failed before setting the value.
  if (value == nullptr) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s",
                property_name);
  }
  return value;
}

}  // namespace dervalon::shell::gtk::tray

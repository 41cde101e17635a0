// A notification service for the harness tests, on the test's private session bus.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dervalon::shell::harness {

// A desktop notification service of the test's own on the session bus, which
// records every notification it is asked to show and can say that the user
// clicked one.
class NotificationService {
 public:
  // Both callbacks run later, from the main loop, so nothing is registered when the constructor
  // returns. GLib keeps `this` as their data, so the object has to stay at the same address until
  // it is destroyed.
  NotificationService() {
    m_owner = g_bus_own_name(
        G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_REPLACE,
        [](GDBusConnection* bus, const char* /*name*/, gpointer data) {
          auto* self = static_cast<NotificationService*>(data);
          GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
          // Static because the registered object refers to it after this callback has returned.
          // The property handlers are null since the interface declares no properties.
          static const GDBusInterfaceVTable vtable = {method_cb, nullptr, nullptr, {}};
          self->m_object = g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications",
                                                             node->interfaces[0], &vtable, self,
                                                             nullptr, nullptr);
          // The registration holds its own reference to the interface description, so the parsed
          // tree can be released here.
          g_dbus_node_info_unref(node);
          // An own reference, because click() and the destructor use the connection after this
          // callback.
          self->m_bus = G_DBUS_CONNECTION(g_object_ref(bus));
        },
        [](GDBusConnection*, const char*, gpointer data) {
          static_cast<NotificationService*>(data)->m_owned = true;
        },
        nullptr, this, nullptr);
  }
  ~NotificationService() {
    // Null when the bus was never reached; then there is no object to unregister.
    if (m_bus != nullptr) {
      g_dbus_connection_unregister_object(m_bus, m_object);
      g_object_unref(m_bus);
    }
    g_bus_unown_name(m_owner);
  }
  // GLib reports the bus before the name, so once this is true the object is registered and m_bus
  // is set. Wait for it before calling click().
  [[nodiscard]] bool owned() const { return m_owned; }
  // "summary / body" of each notification, in order.
  std::vector<std::string> shown;
  struct Notice {
    std::string app;
    std::uint32_t replaces = 0;
    std::string icon;
    std::vector<std::string> actions;
  };
  // Filled together with `shown`: the notification with id 2 is at index 1 in both.
  std::vector<Notice> details;
  // While set, Notify calls are recorded but answered only by answer_held(), as a slow
  // service would.
  bool hold_answers = false;

  // Answers the Notify calls held so far, in order.
  void answer_held() {
    for (auto& [invocation, id] : m_held) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    }
    // Returning a value gives up the invocation, so the pointers must not be used again.
    // `hold_answers` is left as it was: while it stays set, later calls are held too.
    m_held.clear();
  }

  // Says that the user clicked the notification with `id` (1 for the first shown).
  void click(std::uint32_t id) {
    // No destination is given, so the signal is broadcast to every subscriber on the bus.
    g_dbus_connection_emit_signal(m_bus, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", id, "default"), nullptr);
  }

 private:
  static void method_cb(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<NotificationService*>(data);
    const std::string name = method;
    if (name == "Notify") {
      const char* app = nullptr;
      std::uint32_t replaces = 0;
      const char* icon = nullptr;
      const char* summary = nullptr;
      const char* body = nullptr;
      const char** actions = nullptr;
      // The "&s" strings are borrowed from the message, so they are copied into std::string below.
      g_variant_get_child(parameters, 0, "&s", &app);
      g_variant_get_child(parameters, 1, "u", &replaces);
      g_variant_get_child(parameters, 2, "&s", &icon);
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      g_variant_get_child(parameters, 5, "^a&s", &actions);
      self->shown.push_back(std::string(summary) + " / " + body);
      Notice notice{app, replaces, icon, {}};
      for (const char** action = actions; action != nullptr && *action != nullptr; ++action) {
        notice.actions.emplace_back(*action);
      }
      // "^a&s" allocates just the array; its strings belong to the message and must not be freed.
      g_free(static_cast<gpointer>(actions));
      self->details.push_back(std::move(notice));
      // Taken after the push, so the first id is 1 and the second 2. Emptying `shown` in a test
      // would start the ids again from 1.
      const auto id = static_cast<std::uint32_t>(self->shown.size());
      if (self->hold_answers) {
        self->m_held.emplace_back(invocation, id);
      } else {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
      }
    } else if (name == "GetCapabilities") {
      const char* capabilities[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(ssss)", "test", "test", "1", "1.2"));
    } else {
      // CloseNotification ends up here and gets an empty reply, as it declares no output.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  // GDBus checks calls against this before method_cb runs, which is why the arguments are read
  // there without type checks. A new method needs an entry here as well as a branch there.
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

  // Calls still waiting for a reply, each with the id it was given on arrival.
  std::vector<std::pair<GDBusMethodInvocation*, std::uint32_t>> m_held;
  guint m_owner = 0;
  guint m_object = 0;
  GDBusConnection* m_bus = nullptr;
  bool m_owned = false;
};

}  // namespace dervalon::shell::harness

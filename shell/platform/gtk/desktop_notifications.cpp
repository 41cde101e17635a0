#include "shell/platform/gtk/desktop_notifications.hpp"

#include <optional>
#include <utility>

#include "base/log.hpp"
#include "dervalon/identity.hpp"
#include "shell/platform/gtk/glib_holders.hpp"
#include "shell/platform/gtk/guarded.hpp"
#include "shell/site.hpp"

namespace dervalon::shell::gtk {
namespace {

constexpr const char* service = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";

}  // namespace

struct DesktopNotifications::State {
  GObjectPtr<GDBusConnection> bus;
  guint invoked_subscription = 0;
  guint closed_subscription = 0;
  // What a shown notice is: its two lines and what a click on it does.
  struct Notice {
    std::string summary;
    std::string body;
    std::function<void()> raise;
  };
  // The notifications of each site and tag: which one a new one replaces.
  NotificationTags<Notice> tags;
  // What a click on a shown notification does, by the service's id.
  std::map<guint32, std::function<void()>> on_click;
};

namespace {

using State = DesktopNotifications::State;

// The service says a notification's default action was chosen: a click on it.
void action_invoked_cb(GDBusConnection* /*bus*/, const char* /*sender*/, const char* /*path*/,
                       const char* /*interface*/, const char* /*signal*/, GVariant* parameters,
                       gpointer data) {
  auto* state = static_cast<State*>(data);
  guarded("notification click", [&] {
    guint32 id = 0;
    const char* action = nullptr;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    g_variant_get(parameters, "(u&s)", &id, &action);
    const auto found = state->on_click.find(id);
    if (found == state->on_click.end() || g_strcmp0(action, "default") != 0) return;
    const auto raise = found->second;
    if (raise) raise();
  });
}

void closed_cb(GDBusConnection* /*bus*/, const char* /*sender*/, const char* /*path*/,
               const char* /*interface*/, const char* /*signal*/, GVariant* parameters,
               gpointer data) {
  auto* state = static_cast<State*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
  guint32 id = 0;
  guint32 reason = 0;
  g_variant_get(parameters, "(uu)", &id, &reason);
  state->on_click.erase(id);
}

// Asks the service to show `notice` in place of the notification `replaces` (0: none).
// Its answer gives the id a click names, and for a tagged notice (`key` not empty) the
// id a later one of the same tag replaces; a notice of that tag held meanwhile is sent
// then.
void send_notice(const std::shared_ptr<State>& state, NotificationTags<State::Notice>::Key key,
                 State::Notice notice, guint32 replaces) {
  const std::string app(identity::product_name);
  const std::string entry(identity::identifier);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(entry.c_str()));
  // The default action makes the whole notification clickable.
  const char* actions[] = {"default", "Aç", nullptr};

  struct Pending {
    std::weak_ptr<State> state;
    NotificationTags<State::Notice>::Key key;
    std::function<void()> raise;
  };
  auto* pending = new Pending{state, std::move(key), std::move(notice.raise)};
  g_dbus_connection_call(
      state->bus.get(), service, service_path, service, "Notify",
      g_variant_new("(susss^a&sa{sv}i)", app.c_str(), replaces, "", notice.summary.c_str(),
                    notice.body.c_str(), actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* bus, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Pending> done(static_cast<Pending*>(data));
        const GVariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr));
        const auto alive = done->state.lock();
        if (alive == nullptr) return;
        std::optional<guint32> id;
        if (reply != nullptr) {
          guint32 given = 0;
          g_variant_get(reply.get(), "(u)", &given);
          id = given;
          alive->on_click[given] = std::move(done->raise);
        }
        if (done->key.first.empty()) return;
        if (auto next = alive->tags.answered(done->key, id)) {
          send_notice(alive, std::move(done->key), std::move(next->notice), next->replaces);
        }
      },
      pending);
}

}  // namespace

DesktopNotifications::DesktopNotifications() : m_state(std::make_shared<State>()) {
  m_state->bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (m_state->bus == nullptr) return;
  // Only the service's own signals count: GDBus matches the name's owner.
  m_state->invoked_subscription = g_dbus_connection_signal_subscribe(
      m_state->bus.get(), service, service, "ActionInvoked", service_path, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, action_invoked_cb, m_state.get(), nullptr);
  m_state->closed_subscription = g_dbus_connection_signal_subscribe(
      m_state->bus.get(), service, service, "NotificationClosed", service_path, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, closed_cb, m_state.get(), nullptr);
}

DesktopNotifications::~DesktopNotifications() {
  if (m_state->bus == nullptr) return;
  g_dbus_connection_signal_unsubscribe(m_state->bus.get(), m_state->invoked_subscription);
  g_dbus_connection_signal_unsubscribe(m_state->bus.get(), m_state->closed_subscription);
}

void DesktopNotifications::show(const NotificationShown& shown, const std::string& page_address,
                                const std::string& tag, std::function<void()> raise) {
  State& s = *m_state;
  if (s.bus == nullptr) return;
  State::Notice notice{.summary = shown.summary, .body = shown.body, .raise = std::move(raise)};
  if (tag.empty()) {
    send_notice(m_state, {}, std::move(notice), 0);
    return;
  }
  // The tag counts from now on: a notification of the same tag that comes before the
  // service has answered for this one waits for its id and then replaces it. Tags are
  // the site's own.
  const auto site = site_of(page_address);
  NotificationTags<State::Notice>::Key key{
      site ? site->scheme + "://" + site->host : host_of(page_address), tag};
  if (auto now = s.tags.offer(key, std::move(notice))) {
    send_notice(m_state, std::move(key), std::move(now->notice), now->replaces);
  }
}

}  // namespace dervalon::shell::gtk

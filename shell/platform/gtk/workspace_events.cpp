#include "shell/platform/gtk/workspace_events.hpp"

#include <string>

#include "base/log.hpp"
#include "shell/platform/gtk/desktop_notifications.hpp"
#include "shell/platform/gtk/glib_holders.hpp"
#include "shell/platform/gtk/guarded.hpp"
#include "shell/platform/gtk/load_failure.hpp"
#include "shell/platform/gtk/page_views.hpp"

namespace dervalon::shell::gtk {
namespace {

using ScriptDialogPtr = std::unique_ptr<WebKitScriptDialog, Releaser<webkit_script_dialog_unref>>;

std::string text_of(const char* text) { return text != nullptr ? text : ""; }

// What a permission request asks for. WebKitGTK does not say which frame asks, but for
// access to storage, where it names the embedded site's domain.
PermissionRequest permission_request(WebKitPermissionRequest* request, const std::string& top) {
  PermissionRequest asked{.kind = PermissionKind::other, .frame_address = top};
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    asked.kind = PermissionKind::notifications;
  } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    asked.kind = PermissionKind::location;
  } else if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const bool camera = webkit_user_media_permission_is_for_video_device(media) != FALSE;
    const bool microphone = webkit_user_media_permission_is_for_audio_device(media) != FALSE;
    asked.kind = webkit_user_media_permission_is_for_display_device(media) != FALSE
                     ? PermissionKind::screen
                 : camera && microphone ? PermissionKind::camera_and_microphone
                 : camera               ? PermissionKind::camera
                                        : PermissionKind::microphone;
  } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    asked.kind = PermissionKind::devices;
  } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    asked.kind = PermissionKind::clipboard;
  } else if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) {
    asked.kind = PermissionKind::protected_media;
  } else if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) {
    asked.kind = PermissionKind::pointer_lock;
  } else if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
    asked.kind = PermissionKind::storage_access;
    const char* domain = webkit_website_data_access_permission_request_get_requesting_domain(
        WEBKIT_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request));
    // The embedded site asks, by its domain, in the scheme of the page it is in.
    if (domain != nullptr && domain[0] != '\0') {
      const std::string scheme = top.substr(0, top.find(':'));
      asked.frame_address = (scheme.empty() ? "https" : scheme) + "://" + domain + "/";
    }
  }
  return asked;
}

ScriptDialog::Kind dialog_kind(WebKitScriptDialogType type) {
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      return ScriptDialog::Kind::confirm;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      return ScriptDialog::Kind::prompt;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      return ScriptDialog::Kind::before_unload;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  return ScriptDialog::Kind::alert;
}

std::string view_address(WebKitWebView* view) { return text_of(webkit_web_view_get_uri(view)); }

}  // namespace

WorkspaceEvents::WorkspaceEvents(WebKitWebView* view, WorkspacePolicy& policy,
                                 DesktopNotifications& notifications, std::function<void()> raise)
    : m_view(view),
      m_policy(policy),
      m_notifications(notifications),
      m_raise(std::make_shared<std::function<void()>>(std::move(raise))) {
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(load_failed_cb), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(terminated_cb), this);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(responsive_cb), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(permission_cb), this);
  g_signal_connect(view, "script-dialog", G_CALLBACK(script_dialog_cb), this);
  g_signal_connect(view, "show-notification", G_CALLBACK(notification_cb), this);
  g_signal_connect(g_network_monitor_get_default(), "network-changed",
                   G_CALLBACK(network_changed_cb), this);
}

WorkspaceEvents::~WorkspaceEvents() {
  g_signal_handlers_disconnect_by_data(m_view, this);
  g_signal_handlers_disconnect_by_data(g_network_monitor_get_default(), this);
}

void WorkspaceEvents::load_changed_cb(WebKitWebView* /*view*/, WebKitLoadEvent event,
                                      gpointer data) {
  auto* self = static_cast<WorkspaceEvents*>(data);
  guarded("load", [&] {
    if (event == WEBKIT_LOAD_COMMITTED) self->m_policy.committed();
    if (event == WEBKIT_LOAD_FINISHED) self->m_policy.finished();
  });
}

gboolean WorkspaceEvents::load_failed_cb(WebKitWebView* view, WebKitLoadEvent /*event*/,
                                         gchar* failing_uri, GError* error, gpointer data) {
  auto* self = static_cast<WorkspaceEvents*>(data);
  const std::string address = text_of(failing_uri);
  // A document that became a download leaves the page as it is: no page of ours, no
  // retry, no return to the last document.
  if (turned_into_download(view, error, address)) return TRUE;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD)) {
    return FALSE;
  }
  guarded("load failure", [&] {
    // The window's own navigation rules stopped it.
    if (error != nullptr && error->domain == WEBKIT_POLICY_ERROR) {
      self->m_policy.load_refused();
      return;
    }
    self->m_policy.load_failed(address, load_failure_reason(error));
  });
  return TRUE;
}

void WorkspaceEvents::terminated_cb(WebKitWebView* /*view*/,
                                    WebKitWebProcessTerminationReason reason, gpointer data) {
  // The policy ended the page itself.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  guarded("page crash", [&] { static_cast<WorkspaceEvents*>(data)->m_policy.page_crashed(); });
}

void WorkspaceEvents::responsive_cb(GObject* view, GParamSpec* /*property*/, gpointer data) {
  auto& policy = static_cast<WorkspaceEvents*>(data)->m_policy;
  guarded("hung page", [&] {
    if (webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view)) != FALSE) {
      policy.page_responsive();
    } else {
      policy.page_unresponsive();
    }
  });
}

void WorkspaceEvents::network_changed_cb(GNetworkMonitor* /*monitor*/, gboolean available,
                                         gpointer data) {
  if (available == FALSE) return;
  guarded("network", [&] { static_cast<WorkspaceEvents*>(data)->m_policy.network_available(); });
}

gboolean WorkspaceEvents::permission_cb(WebKitWebView* view, WebKitPermissionRequest* request,
                                        gpointer data) {
  auto* self = static_cast<WorkspaceEvents*>(data);
  guarded("permission", [&] {
    // The answer holds the request until it is given, or dropped unanswered (which
    // WebKit takes as a refusal).
    GObjectPtr<WebKitPermissionRequest> held(WEBKIT_PERMISSION_REQUEST(g_object_ref(request)));
    self->m_policy.permission(permission_request(request, view_address(view)),
                              [held = std::move(held)](bool allowed) {
                                if (allowed) {
                                  webkit_permission_request_allow(held.get());
                                } else {
                                  webkit_permission_request_deny(held.get());
                                }
                              });
  });
  return TRUE;
}

// Every dialog of the page is ours (script_dialogs.hpp), never the engine's. WebKitGTK
// does not say which frame opens one: it is the top document's.
gboolean WorkspaceEvents::script_dialog_cb(WebKitWebView* view, WebKitScriptDialog* dialog,
                                           gpointer data) {
  auto* self = static_cast<WorkspaceEvents*>(data);
  guarded("script dialog", [&] {
    const ScriptDialog::Kind kind = dialog_kind(webkit_script_dialog_get_dialog_type(dialog));
    ScriptDialog asked{.kind = kind,
                       .frame_address = view_address(view),
                       .message = text_of(webkit_script_dialog_get_message(dialog)),
                       .default_text = {}};
    if (kind == ScriptDialog::Kind::prompt) {
      asked.default_text = text_of(webkit_script_dialog_prompt_get_default_text(dialog));
    }
    // The page waits until the answer closes the dialog. WebKit forgets a dialog once it
    // is closed and releases it after the signal, so one answered at once (the page's
    // dialogs are stopped) is closed only after the signal is over.
    auto signalling = std::make_shared<bool>(true);
    self->m_policy.script_dialog(
        asked, [held = ScriptDialogPtr(webkit_script_dialog_ref(dialog)), kind,
                signalling](const ScriptDialogAnswer& answer) mutable {
          if (kind == ScriptDialog::Kind::prompt) {
            // A prompt left without "Tamam" gives the page null.
            if (answer.accepted)
              webkit_script_dialog_prompt_set_text(held.get(), answer.text.c_str());
          } else if (kind != ScriptDialog::Kind::alert) {
            webkit_script_dialog_confirm_set_confirmed(held.get(), answer.accepted ? TRUE : FALSE);
          }
          if (!*signalling) {
            webkit_script_dialog_close(held.get());
            return;
          }
          g_idle_add_full(
              G_PRIORITY_DEFAULT,
              [](gpointer later) -> gboolean {
                webkit_script_dialog_close(static_cast<WebKitScriptDialog*>(later));
                return G_SOURCE_REMOVE;
              },
              held.release(),
              [](gpointer later) {
                webkit_script_dialog_unref(static_cast<WebKitScriptDialog*>(later));
              });
        });
    *signalling = false;
  });
  return TRUE;
}

// A notification the page shows, once the user allowed it, goes to the desktop's
// notification service (desktop_notifications.hpp) as the policy words it, if it
// admits it; a click on it raises the window. WebKitGTK does not say which frame shows
// one: it is the top document's.
gboolean WorkspaceEvents::notification_cb(WebKitWebView* view, WebKitNotification* notification,
                                          gpointer data) {
  auto* self = static_cast<WorkspaceEvents*>(data);
  guarded("notification", [&] {
    const std::string origin = view_address(view);
    const auto shown =
        self->m_policy.notification(origin, text_of(webkit_notification_get_title(notification)),
                                    text_of(webkit_notification_get_body(notification)));
    if (!shown) {
      base::log_warning("notification dropped: the site showed too many");
      return;
    }
    std::shared_ptr<WebKitNotification> held(WEBKIT_NOTIFICATION(g_object_ref(notification)),
                                             g_object_unref);
    std::weak_ptr<std::function<void()>> raise = self->m_raise;
    self->m_notifications.show(*shown, origin, text_of(webkit_notification_get_tag(notification)),
                               [raise, held] {
                                 if (auto alive = raise.lock(); alive && *alive) (*alive)();
                                 webkit_notification_clicked(held.get());
                               });
  });
  return TRUE;
}

}  // namespace dervalon::shell::gtk

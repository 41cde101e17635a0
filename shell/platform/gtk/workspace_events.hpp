// What happens in the workspace window's web view, told to its workspace policy
// (workspace_policy.hpp): loads and their failures, a crashed or hung web process,
// the network's return, permission requests, script dialogs and notifications. What
// WebKitGTK alone knows stays here: a load that became a download, a cancelled load,
// and which of its requests means what.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "shell/workspace_policy.hpp"

namespace dervalon::shell::gtk {

class DesktopNotifications;

class WorkspaceEvents {
 public:
  // `raise` shows the window when the user clicks one of its notifications.
  WorkspaceEvents(WebKitWebView* view, WorkspacePolicy& policy, DesktopNotifications& notifications,
                  std::function<void()> raise);
  ~WorkspaceEvents();
  WorkspaceEvents(const WorkspaceEvents&) = delete;
  WorkspaceEvents& operator=(const WorkspaceEvents&) = delete;

 private:
  static void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static gboolean load_failed_cb(WebKitWebView* view, WebKitLoadEvent event, gchar* failing_uri,
                                 GError* error, gpointer data);
  static void terminated_cb(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer data);
  static void responsive_cb(GObject* view, GParamSpec* property, gpointer data);
  static void network_changed_cb(GNetworkMonitor* monitor, gboolean available, gpointer data);
  static gboolean permission_cb(WebKitWebView* view, WebKitPermissionRequest* request,
                                gpointer data);
  static gboolean script_dialog_cb(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data);
  static gboolean notification_cb(WebKitWebView* view, WebKitNotification* notification,
                                  gpointer data);

  WebKitWebView* m_view;
  WorkspacePolicy& m_policy;
  DesktopNotifications& m_notifications;
  // Shared with the notifications shown, whose clicks may come after the window.
  std::shared_ptr<std::function<void()>> m_raise;
};

}  // namespace dervalon::shell::gtk

// Sites' notifications on the desktop's notification service
// (org.freedesktop.Notifications), as the workspace policy admits and words them
// (workspace_policy.hpp): a repeated tag of a site replaces its earlier notification,
// and a click on one raises the window that showed it.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/notification_rules.hpp"
#include "shell/workspace_policy.hpp"

namespace dervalon::shell::gtk {

class DesktopNotifications {
 public:
  DesktopNotifications();
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // Shows `shown`, a notification of the page at `page_address` with `tag` (empty for
  // none); `raise` runs on the UI thread when the user clicks it.
  void show(const NotificationShown& shown, const std::string& page_address, const std::string& tag,
            std::function<void()> raise);

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace dervalon::shell::gtk

// Sites' notifications on the desktop's notification service
// (org.freedesktop.Notifications): as plain text with the site's host in the
// summary, at most five a minute per site, a repeated tag replacing the earlier
// notification, and a click on one raising the window that showed it.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/notification_rules.hpp"

namespace dervalon::shell::gtk {

class DesktopNotifications {
 public:
  DesktopNotifications();
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // Shows `notification` of the page at `page_address`; `raise` runs on the UI
  // thread when the user clicks it. Dropped when the site has shown its five.
  void show(WebKitNotification* notification, const std::string& page_address,
            std::function<void()> raise);

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace dervalon::shell::gtk

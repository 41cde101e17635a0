// A workspace page's notifications: the program shows them itself, on its tray
// icon, rather than leaving them to the runtime. As on Linux, each names the
// site's host before the page's title, so that a site cannot pose as the program,
// and a site shows at most five a minute; the rest are dropped. The text is shown
// as plain text.
#pragma once

#include <functional>
#include <string>

#include "shell/notification_rules.hpp"
#include "shell/platform/webview2/com.hpp"
#include "shell/platform/webview2/sdk.hpp"

namespace dervalon::shell::webview2 {

// What the tray shows: the summary line and the body.
struct NotificationText {
  std::string summary;
  std::string body;
};

// Shows `text`; `clicked` is called if the user clicks it.
using ShowNotification =
    std::function<void(const NotificationText& text, std::function<void()> clicked)>;

// NotificationReceived of the workspace view: always handled here, so the runtime
// shows nothing of its own; admitted by `limit` for the sender's site, shown through
// `show`, and reported to the page as shown (and as clicked when it is).
HRESULT on_notification_received(ICoreWebView2NotificationReceivedEventArgs* args,
                                 NotificationRateLimit& limit, const ShowNotification& show,
                                 NotificationRateLimit::Clock::time_point now);

}  // namespace dervalon::shell::webview2

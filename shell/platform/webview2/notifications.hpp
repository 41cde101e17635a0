// A workspace page's notifications: the program shows them itself, on its tray icon,
// rather than leaving them to the runtime; the shared policy names each by its site
// and bounds how many a site shows (workspace_policy.hpp).
#pragma once

#include <functional>
#include <string>

#include "shell/platform/webview2/sdk.hpp"
#include "shell/workspace_policy.hpp"

namespace dervalon::shell::webview2 {

// Shows a notification (summary, body); `clicked` is called if the user clicks it.
using ShowNotification =
    std::function<void(const NotificationShown& shown, std::function<void()> clicked)>;

// NotificationReceived of the workspace view: always handled here, so the runtime shows
// nothing of its own; what the policy admits is shown through `show` and reported to
// the page as shown (and as clicked when it is).
HRESULT on_notification_received(ICoreWebView2NotificationReceivedEventArgs* args,
                                 WorkspacePolicy& policy, const ShowNotification& show);

}  // namespace dervalon::shell::webview2

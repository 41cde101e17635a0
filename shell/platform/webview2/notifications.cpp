/*
 * Takes over a page's notification from the runtime, asks the policy whether to show it, and
 * passes it to the program's own display.
 */
#include "shell/platform/webview2/notifications.hpp"

#include "shell/platform/webview2/com.hpp"

namespace dervalon::shell::webview2 {

HRESULT on_notification_received(ICoreWebView2NotificationReceivedEventArgs* args,
                                 WorkspacePolicy& policy, const ShowNotification& show) {
  // Comes first, so that each early return below leaves the notification unshown rather than
  // handing it back to the runtime.
  if (const HRESULT handled = args->put_Handled(TRUE); FAILED(handled)) return handled;
  LPWSTR raw_origin = nullptr;
  if (FAILED(args->get_SenderOrigin(&raw_origin))) return S_OK;
  const std::string origin = take_string(raw_origin);
  ComPtr<ICoreWebView2Notification> notification;
  if (FAILED(args->get_Notification(notification.put())) || !notification) return S_OK;
  LPWSTR raw_title = nullptr;
  LPWSTR raw_body = nullptr;
  if (FAILED(notification->get_Title(&raw_title))) raw_title = nullptr;
  if (FAILED(notification->get_Body(&raw_body))) raw_body = nullptr;
  const auto shown = policy.notification(origin, take_string(raw_title), take_string(raw_body));
  if (!shown) return S_OK;
  // The callback's copy of the pointer keeps the notification alive, as a click may come long
  // after this function returns.
  show(*shown, [notification] { notification->ReportClicked(); });
  notification->ReportShown();
  return S_OK;
}

}  // namespace dervalon::shell::webview2

#include "shell/platform/webview2/notifications.hpp"

#include <optional>

#include "shell/site.hpp"

namespace dervalon::shell::webview2 {

HRESULT on_notification_received(ICoreWebView2NotificationReceivedEventArgs* args,
                                 NotificationRateLimit& limit, const ShowNotification& show,
                                 NotificationRateLimit::Clock::time_point now) {
  if (const HRESULT handled = args->put_Handled(TRUE); FAILED(handled)) return handled;
  LPWSTR raw_origin = nullptr;
  if (FAILED(args->get_SenderOrigin(&raw_origin))) return S_OK;
  const std::string origin = take_string(raw_origin);
  // A sender without a site (an opaque origin) shows nothing: it could not be named.
  const std::optional<Site> site = shell::site_of(origin);
  if (!site) return S_OK;
  if (!limit.admit(site->scheme + "://" + site->host, now)) return S_OK;

  ComPtr<ICoreWebView2Notification> notification;
  if (FAILED(args->get_Notification(notification.put())) || !notification) return S_OK;
  LPWSTR raw_title = nullptr;
  LPWSTR raw_body = nullptr;
  if (FAILED(notification->get_Title(&raw_title))) raw_title = nullptr;
  if (FAILED(notification->get_Body(&raw_body))) raw_body = nullptr;
  const NotificationText text{
      .summary = notification_summary(shell::host_of(origin), take_string(raw_title)),
      .body = take_string(raw_body)};
  show(text, [notification] { notification->ReportClicked(); });
  notification->ReportShown();
  return S_OK;
}

}  // namespace dervalon::shell::webview2

/*
 * Drives on_notification_received with fake events and a recording callback in place of the tray,
 * and checks what is shown, what is dropped and what the site hears back. Deliveries go through a
 * Tray, whose limit lasts as long as it does, so a test that counts deliveries must use one Tray
 * throughout. The time is passed in by the caller, so a minute can go by without waiting.
 */
#include "shell/platform/webview2/notifications.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "webview2/fakes.hpp"

namespace dervalon::shell::webview2 {
namespace {

using testing::FakeNotificationReceived;
using Clock = NotificationRateLimit::Clock;

// Delivers one notification from `origin`; returns what the tray was asked to show.
struct Tray {
  std::vector<NotificationText> shown;
  // Replaced with each notification shown; a dropped one leaves the earlier callback in place.
  std::function<void()> last_click;
  NotificationRateLimit limit;

  FakeNotificationReceived deliver(const std::wstring& origin, const std::wstring& title,
                                   const std::wstring& body, Clock::time_point now) {
    FakeNotificationReceived args;
    args.origin = origin;
    args.notification.title = title;
    args.notification.body = body;
    EXPECT_EQ(on_notification_received(
                  &args, limit,
                  [this](const NotificationText& text, std::function<void()> clicked) {
                    shown.push_back(text);
                    last_click = std::move(clicked);
                  },
                  now),
              S_OK);
    return args;
  }
};

TEST(WebView2Notifications, ShownOnTheTrayNamedByTheSiteAsPlainText) {
  Tray tray;
  auto args = tray.deliver(L"https://mail.example.com", L"DERVALON güncellemesi",
                           L"<b>Şifrenizi</b> girin & onaylayın", Clock::now());
  EXPECT_TRUE(args.handled);  // the runtime shows nothing of its own
  ASSERT_EQ(tray.shown.size(), 1U);
  EXPECT_EQ(tray.shown[0].summary,
            notification_summary("mail.example.com", "DERVALON güncellemesi"));
  // The markup and the ampersand come through letter for letter, neither stripped nor escaped.
  EXPECT_EQ(tray.shown[0].body, "<b>Şifrenizi</b> girin & onaylayın");
  EXPECT_EQ(args.notification.shown, 1);
  EXPECT_EQ(args.notification.clicked, 0);
  tray.last_click();
  EXPECT_EQ(args.notification.clicked, 1);
}

TEST(WebView2Notifications, FiveASiteAMinuteAndTheRestDropped) {
  Tray tray;
  // One fixed time for all seven deliveries of the loop: n = 0 to 4 use up the site's five, so n =
  // 5 and n = 6 are dropped, though still marked handled.
  const auto start = Clock::now();
  int dropped = 0;
  // The site is the registrable domain: two hosts of one site share the count.
  for (int n = 0; n < 7; ++n) {
    const auto args = tray.deliver(n % 2 == 0 ? L"https://a.example.com" : L"https://b.example.com",
                                   L"t", L"b", start);
    EXPECT_TRUE(args.handled);
    if (args.notification.shown == 0) ++dropped;
  }
  EXPECT_EQ(tray.shown.size(), 5U);
  EXPECT_EQ(dropped, 2);
  // Another site has a count of its own; a minute later the first may show again.
  tray.deliver(L"https://other.test", L"t", L"b", start);
  tray.deliver(L"https://example.com", L"t", L"b", start + std::chrono::seconds(61));
  // 5 from the loop, 1 from other.test and 1 from example.com at 61 s, when the count from the
  // start no longer holds it back.
  EXPECT_EQ(tray.shown.size(), 7U);
}

TEST(WebView2Notifications, ASenderWithoutASiteShowsNothing) {
  Tray tray;
  for (const auto* origin : {L"", L"null", L"data:text/html,hi"}) {
    const auto args = tray.deliver(origin, L"t", L"b", Clock::now());
    EXPECT_TRUE(args.handled) << "origin " << origin;
  }
  EXPECT_TRUE(tray.shown.empty());
}

}  // namespace
}  // namespace dervalon::shell::webview2

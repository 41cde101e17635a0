// The limits the workspace window puts on what a page does by itself: reloads
// after crashes, notifications and downloads.
#include <gtest/gtest.h>

#include "shell/download_gate.hpp"
#include "shell/notification_rules.hpp"
#include "shell/reload_budget.hpp"

namespace dervalon::shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ReloadBudget, AllowsThreeReloadsInAMinute) {
  ReloadBudget budget;
  const auto t0 = Clock::time_point{} + 1h;
  EXPECT_TRUE(budget.take(t0));
  EXPECT_TRUE(budget.take(t0 + 1s));
  EXPECT_TRUE(budget.take(t0 + 2s));
  EXPECT_FALSE(budget.take(t0 + 59s));
  EXPECT_FALSE(budget.take(t0 + 59s));          // a refused reload does not count
  EXPECT_TRUE(budget.take(t0 + 60s));           // the first one has left the minute
  EXPECT_FALSE(budget.take(t0 + 60s + 500ms));  // the second one has not
}

TEST(NotificationRateLimit, FivePerSitePerMinute) {
  NotificationRateLimit limit;
  const auto t0 = Clock::time_point{} + 1h;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(limit.admit("a.example", t0 + i * 1ms)) << i;
  EXPECT_FALSE(limit.admit("a.example", t0 + 10s));
  EXPECT_TRUE(limit.admit("b.example", t0 + 10s));  // another site has its own count
  EXPECT_TRUE(limit.admit("a.example", t0 + 60s));
  EXPECT_FALSE(limit.admit("a.example", t0 + 60s));  // the other four are still in it
}

TEST(NotificationText, NamesTheSiteAndKeepsMarkupAsText) {
  const struct {
    std::string_view host, title, body;
    std::string_view summary, escaped;
  } cases[] = {
      {"a.example", "Toplantı", "10 dakika", "a.example: \u2068Toplantı\u2069", "10 dakika"},
      {"a.example", "DERVALON • Yerel Kasa", "<a href='x'>tıkla</a> & <img src=\"file:///e\">",
       "a.example: \u2068DERVALON • Yerel Kasa\u2069",
       "&lt;a href='x'&gt;tıkla&lt;/a&gt; &amp; &lt;img src=\"file:///e\"&gt;"},
      {"127.0.0.1:80", "", "&amp;", "127.0.0.1:80", "&amp;amp;"},
      {"a.example", "satır\nDERVALON", "", "a.example: \u2068satır DERVALON\u2069", ""},
      // The page's own direction controls go, an early isolate end among them, so the
      // host cannot be shown after the title.
      {"a.example", "\u2069\u202Eelpmaxe.b\u202C", "", "a.example: \u2068elpmaxe.b\u2069", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notification_summary(c.host, c.title), c.summary);
    EXPECT_EQ(notification_body(c.body), c.escaped);
  }
}

TEST(DownloadGate, AsksOncePerSiteUnlessTheUserJustClicked) {
  using enum DownloadGate::Decision;
  DownloadGate gate;
  const auto t0 = Clock::time_point{} + 1h;
  EXPECT_EQ(gate.decide("a.example", t0, t0 + 500ms), save);
  EXPECT_EQ(gate.decide("a.example", t0, t0 + 1s), save);
  EXPECT_EQ(gate.decide("a.example", t0, t0 + 1001ms), ask);
  EXPECT_EQ(gate.decide("a.example", std::nullopt, t0), ask);
  EXPECT_EQ(gate.decide("a.example", t0 + 1s, t0), ask);  // a click after the start
  gate.answer("a.example", false);
  EXPECT_EQ(gate.decide("a.example", std::nullopt, t0), refuse);
  EXPECT_EQ(gate.decide("a.example", t0, t0 + 10ms), save);  // a click still counts
  EXPECT_EQ(gate.decide("b.example", std::nullopt, t0), ask);
  gate.answer("b.example", true);
  EXPECT_EQ(gate.decide("b.example", std::nullopt, t0), save);
  EXPECT_EQ(DownloadGate::question("b.example"),
            "b.example dosya indirmek istiyor. İzin verilsin mi?");
}

}  // namespace
}  // namespace dervalon::shell

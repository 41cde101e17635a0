// The workspace view's bounded retries and crash reloads.
#include "shell/platform/webview2/recovery.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace dervalon::shell::webview2 {
namespace {

using std::chrono::seconds;

TEST(WebView2Recovery, OnlyTheWorkspaceAddressIsRetriedByItself) {
  EXPECT_TRUE(retries_by_itself("https://work.example/", "https://work.example/"));
  EXPECT_FALSE(retries_by_itself("https://other.example/", "https://work.example/"));
  EXPECT_FALSE(retries_by_itself("https://work.example/other", "https://work.example/"));
  EXPECT_FALSE(retries_by_itself("", ""));
}

TEST(WebView2Recovery, RetriesWaitLongerEachTimeUpToTheMaximumAndStartOverAfterALoad) {
  RetrySchedule schedule;
  std::vector<long long> waits;
  for (int i = 0; i < 6; ++i) waits.push_back(schedule.next().count());
  EXPECT_EQ(waits, (std::vector<long long>{2, 4, 8, 16, 30, 30}));
  schedule.reset();
  EXPECT_EQ(schedule.next(), seconds(2));
}

TEST(WebView2Recovery, AtMostThreeCrashReloadsWithinAMinute) {
  CrashBound bound;
  const auto start = CrashBound::Clock::time_point{} + seconds(1000);
  EXPECT_TRUE(bound.may_reload(start));
  EXPECT_TRUE(bound.may_reload(start + seconds(1)));
  EXPECT_TRUE(bound.may_reload(start + seconds(2)));
  EXPECT_FALSE(bound.may_reload(start + seconds(3)));
  EXPECT_FALSE(bound.may_reload(start + seconds(59)));
  // A minute after the first reload, one more is allowed again.
  EXPECT_TRUE(bound.may_reload(start + seconds(60)));
  EXPECT_FALSE(bound.may_reload(start + seconds(60)));
}

}  // namespace
}  // namespace dervalon::shell::webview2

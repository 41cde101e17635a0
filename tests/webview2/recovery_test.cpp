// The workspace view's bounded retries and crash reloads.
#include "shell/platform/webview2/recovery.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace dervalon::shell::webview2 {
namespace {

using std::chrono::seconds;

TEST(WebView2Recovery, OnlyTheWorkspaceSiteIsRetriedByItself) {
  const SameSite home = workspace_site_rule("https://work.example/app");
  EXPECT_TRUE(retries_by_itself("https://work.example/app", home));
  EXPECT_TRUE(retries_by_itself("https://work.example/other", home));
  EXPECT_FALSE(retries_by_itself("https://other.example/", home));
  EXPECT_FALSE(retries_by_itself("http://work.example/app", home));
  EXPECT_FALSE(retries_by_itself("", home));
}

TEST(WebView2Recovery, AwayFromHomeIsAnotherSiteOrOurPageInPlaceOfOne) {
  const SameSite home = workspace_site_rule("https://work.example/app");
  struct Case {
    std::string_view document;
    bool problem_page;
    bool away;
  };
  for (const Case c : {
           Case{"https://work.example/app", false, false},
           Case{"https://work.example/settings#x", false, false},
           // Nothing shown yet: the first load is still on its way home.
           Case{"about:blank", false, false},
           Case{"", false, false},
           // A sign-in page of another site, or the same host without TLS.
           Case{"https://login.other.example/auth", false, true},
           Case{"http://work.example/app", false, true},
           // Our problem page (about:blank or data:) for any failed or crashing page.
           Case{"about:blank", true, true},
           Case{"data:text/html,x", true, true},
       }) {
    EXPECT_EQ(away_from_home(c.document, c.problem_page, home), c.away)
        << c.document << " problem page: " << c.problem_page;
  }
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

TEST(WebView2Recovery, AHungPageReloadsOncePerGraceWhileTheReportsRepeat) {
  HangReloads hangs;
  const auto start = HangReloads::Clock::time_point{} + seconds(1000);
  std::vector<bool> reloads;
  // The runtime repeats its report every few seconds while the page stays hung.
  for (const int at : {0, 3, 6, 9, 10, 13})
    reloads.push_back(hangs.should_reload(start + seconds(at)));
  EXPECT_EQ(reloads, (std::vector<bool>{true, false, false, false, true, false}));
  // Once a document has arrived, a new hang reloads at once.
  hangs.page_loaded();
  EXPECT_TRUE(hangs.should_reload(start + seconds(14)));
}

TEST(WebView2Recovery, AnAbortedLoadNextToADownloadIsNoFailure) {
  using std::chrono::milliseconds;
  EXPECT_TRUE(DownloadAborts::may_be_download(COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED));
  EXPECT_FALSE(
      DownloadAborts::may_be_download(COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED));
  const auto failed = DownloadAborts::Clock::time_point{} + seconds(1000);
  DownloadAborts aborts;
  EXPECT_FALSE(aborts.was_download(failed));
  // The download may be reported just after the failure, or just before it.
  for (const auto started : {failed + milliseconds(300), failed - milliseconds(300), failed}) {
    aborts.download_started(started);
    EXPECT_TRUE(aborts.was_download(failed));
  }
  // One long before or after belongs to another load.
  aborts.download_started(failed - seconds(5));
  EXPECT_FALSE(aborts.was_download(failed));
  aborts.download_started(failed + milliseconds(1500));
  EXPECT_FALSE(aborts.was_download(failed));
  // Unexplained, an aborted load is held once, then fails; another failure is one.
  using Verdict = DownloadAborts::Verdict;
  const auto aborted = COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED;
  EXPECT_EQ(aborts.judge(aborted, failed, false), Verdict::held);
  EXPECT_EQ(aborts.judge(aborted, failed, true), Verdict::failed);
  aborts.download_started(failed);
  EXPECT_EQ(aborts.judge(COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, failed, false), Verdict::failed);
}

}  // namespace
}  // namespace dervalon::shell::webview2

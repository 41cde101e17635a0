// The failed load the runtime reports next to a download.
#include "shell/platform/webview2/recovery.hpp"

#include <gtest/gtest.h>

namespace dervalon::shell::webview2 {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(WebView2DownloadAborts, AnAbortedLoadNextToADownloadIsNoFailure) {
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

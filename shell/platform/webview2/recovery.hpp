// A quirk of the runtime the workspace view makes up for: a navigation that turns into
// a download is reported as a failed load (connection aborted) just before or just
// after DownloadStarting. Such a failure is no failure of the page, which stays as it
// was: it is held for `wait` and dropped when a download started within `wait` of it.
#pragma once

#include <chrono>
#include <optional>

#include "shell/platform/webview2/sdk.hpp"

namespace dervalon::shell::webview2 {

class DownloadAborts {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds wait{1000};

  enum class Verdict {
    dropped,  // a download explains it: no page of ours, no retry
    held,     // it may be a download's: judged again after `wait`
    failed,   // the page failed
  };
  // The verdict on a load of the workspace view that failed with `status` at
  // `failed_at`; `waited` once it has been held for `wait`.
  [[nodiscard]] Verdict judge(COREWEBVIEW2_WEB_ERROR_STATUS status, Clock::time_point failed_at,
                              bool waited) const;

  // Whether a failed load with `status` may be a download's.
  [[nodiscard]] static bool may_be_download(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    return status == COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED;
  }
  void download_started(Clock::time_point at) { m_started = at; }
  // Whether a load that failed at `failed_at` was a download's.
  [[nodiscard]] bool was_download(Clock::time_point failed_at) const;

 private:
  std::optional<Clock::time_point> m_started;
};

}  // namespace dervalon::shell::webview2

// When the workspace view tries again by itself: retries of a failed load, and
// reloads after the page's process ended or stopped answering. Both are bounded
// so a page that keeps failing is not hammered and cannot hold the program in a
// loop. And whether the view has left the workspace, for the way back.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string_view>

#include "shell/platform/webview2/view_policy.hpp"

namespace dervalon::shell::webview2 {

// Automatic retries are for the workspace's own site only: an address of
// another site that failed (one the workspace linked to) waits for the user.
[[nodiscard]] bool retries_by_itself(std::string_view failed_address, const SameSite& home_site);

// Whether the workspace view is away from home: its top-level document
// (`document`, the view's source) is not on the workspace's site, or a page of
// ours stands in place of one that failed or kept crashing. A view that has
// not shown a document yet is not away.
[[nodiscard]] bool away_from_home(std::string_view document, bool problem_page_shown,
                                  const SameSite& home_site);

// The wait before each automatic retry: 2 s, doubling up to 30 s; back to 2 s
// once a page of the workspace has loaded.
class RetrySchedule {
 public:
  static constexpr std::chrono::seconds first{2};
  static constexpr std::chrono::seconds last{30};

  [[nodiscard]] std::chrono::seconds next();
  void reset() { m_wait = first; }

 private:
  std::chrono::seconds m_wait = first;
};

// Reloads after a crash or a hang, counted together: at most `limit` within
// `window`; past that the error page waits for the user's "Yeniden dene".
class CrashBound {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int limit = 3;
  static constexpr std::chrono::seconds window{60};

  // Records a crash at `now`; true when a reload is still allowed.
  [[nodiscard]] bool may_reload(Clock::time_point now);

 private:
  std::deque<Clock::time_point> m_reloads;
};

// A page that stops answering is reported again every few seconds until it
// answers or goes. Each hang reloads once (counted with the crashes); reports
// that follow within `grace` give the reload time to take effect, and a page
// that is still hung after it is reloaded again.
class HangReloads {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds grace{10};

  // An unresponsive report at `now`: true when it is time to reload.
  [[nodiscard]] bool should_reload(Clock::time_point now);
  // A document arrived: the hang is over.
  void page_loaded() { m_reloaded.reset(); }

 private:
  std::optional<Clock::time_point> m_reloaded;
};

// A navigation that turns into a download is reported as a failed load
// (connection aborted) just before or just after DownloadStarting. Such a
// failure is no failure of the page, which stays as it was: it is held for
// `wait` and dropped when a download started within `wait` of it.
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

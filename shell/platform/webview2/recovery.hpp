// When the workspace view tries again by itself: retries of a failed load, and
// reloads after the page's process ended. Both are bounded so a page that keeps
// failing is not hammered and cannot hold the program in a loop.
#pragma once

#include <chrono>
#include <deque>
#include <string_view>

namespace dervalon::shell::webview2 {

// Automatic retries are for the workspace address only: another address that
// failed (a site the workspace linked to) waits for the user.
[[nodiscard]] bool retries_by_itself(std::string_view failed_address,
                                     std::string_view workspace_address);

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

// Reloads after a crash: at most `limit` within `window`; past that the error
// page waits for the user's "Yeniden dene".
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

}  // namespace dervalon::shell::webview2

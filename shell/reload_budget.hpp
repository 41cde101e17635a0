// How often a page whose web process died is reloaded without asking: at most
// three times within a minute. A page that keeps killing its process (a hostile
// redirect, a page that runs out of memory) then waits for the user instead of
// looping for ever.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace dervalon::shell {

class ReloadBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t reloads = 3;
  static constexpr std::chrono::seconds period{60};

  // Whether a reload at `now` stays within the budget; counts it when it does.
  [[nodiscard]] bool take(Clock::time_point now) {
    while (!m_taken.empty() && now - m_taken.front() >= period) m_taken.pop_front();
    if (m_taken.size() >= reloads) return false;
    m_taken.push_back(now);
    return true;
  }

 private:
  std::deque<Clock::time_point> m_taken;
};

}  // namespace dervalon::shell

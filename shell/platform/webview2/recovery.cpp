#include "shell/platform/webview2/recovery.hpp"

#include <algorithm>

namespace dervalon::shell::webview2 {

bool retries_by_itself(std::string_view failed_address, std::string_view workspace_address) {
  return !failed_address.empty() && failed_address == workspace_address;
}

std::chrono::seconds RetrySchedule::next() {
  const std::chrono::seconds wait = m_wait;
  m_wait = std::min(m_wait * 2, last);
  return wait;
}

bool CrashBound::may_reload(Clock::time_point now) {
  while (!m_reloads.empty() && now - m_reloads.front() >= window) m_reloads.pop_front();
  if (m_reloads.size() >= static_cast<std::size_t>(limit)) return false;
  m_reloads.push_back(now);
  return true;
}

}  // namespace dervalon::shell::webview2

#include "shell/platform/webview2/recovery.hpp"

#include <algorithm>

namespace dervalon::shell::webview2 {

bool retries_by_itself(std::string_view failed_address, const SameSite& home_site) {
  return !failed_address.empty() && home_site(failed_address);
}

bool away_from_home(std::string_view document, bool problem_page_shown, const SameSite& home_site) {
  if (problem_page_shown) return true;
  // A view that has shown nothing yet is still on its way home; the window's
  // rules keep about: out of the workspace view otherwise.
  if (document.empty() || document == "about:blank") return false;
  return !home_site(document);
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

bool HangReloads::should_reload(Clock::time_point now) {
  if (m_reloaded && now - *m_reloaded < grace) return false;
  m_reloaded = now;
  return true;
}

bool DownloadAborts::was_download(Clock::time_point failed_at) const {
  return m_started && *m_started + wait >= failed_at && *m_started <= failed_at + wait;
}

DownloadAborts::Verdict DownloadAborts::judge(COREWEBVIEW2_WEB_ERROR_STATUS status,
                                              Clock::time_point failed_at, bool waited) const {
  if (!may_be_download(status)) return Verdict::failed;
  if (was_download(failed_at)) return Verdict::dropped;
  return waited ? Verdict::failed : Verdict::held;
}

}  // namespace dervalon::shell::webview2

/*
 * Decides whether a failed load was really a download starting, by how close the two times are.
 */
#include "shell/platform/webview2/recovery.hpp"

namespace dervalon::shell::webview2 {

bool DownloadAborts::was_download(Clock::time_point failed_at) const {
  // The window is inclusive and runs both ways, since either event may come first: were wait 500
  // ms, a start at 10.0 s would cover failures from 9.5 to 10.5 s.
  return m_started && *m_started + wait >= failed_at && *m_started <= failed_at + wait;
}

DownloadAborts::Verdict DownloadAborts::judge(COREWEBVIEW2_WEB_ERROR_STATUS status,
                                              Clock::time_point failed_at, bool waited) const {
  if (!may_be_download(status)) return Verdict::failed;
  if (was_download(failed_at)) return Verdict::dropped;
  // A download may still be reported, so the first verdict is held; asked again with waited set,
  // it becomes final.
  return waited ? Verdict::failed : Verdict::held;
}

}  // namespace dervalon::shell::webview2

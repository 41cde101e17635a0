/*
 * Carries out on Win32 what the workspace view asks of its window. Notices and script dialogs are
 * posted through m_shell with a weak pointer to the host, so they may run after it has gone and
 * check for that. Delayed work waits in one map shared by all hosts, keyed by timer id, and
 * timer_cb runs it.
 */
#include "shell/platform/webview2/workspace_host.hpp"

#include <shlobj.h>

#include <map>
#include <utility>

#include "base/log.hpp"
#include "shell/platform/webview2/script_dialog.hpp"

namespace dervalon::shell::webview2 {
namespace {

// Work waiting for a thread timer of the UI thread, by the timer's id.
std::map<UINT_PTR, std::function<void()>>& waiting_work() {
  static std::map<UINT_PTR, std::function<void()>> work;
  return work;
}

void CALLBACK timer_cb(HWND /*window*/, UINT /*message*/, UINT_PTR id, DWORD /*time*/) {
  // A Win32 timer repeats until killed; this makes it fire once.
  KillTimer(nullptr, id);
  auto& waiting = waiting_work();
  const auto found = waiting.find(id);
  if (found == waiting.end()) return;
  // Taken out of the map before it runs, because the work may call later() and change the map.
  auto work = std::move(found->second);
  waiting.erase(found);
  work();
}

}  // namespace

Win32WorkspaceHost::Win32WorkspaceHost(HWND window, WebViewShell& shell, Notify notify)
    : m_window(window), m_shell(shell), m_notify(std::move(notify)), m_progress(window) {}

void Win32WorkspaceHost::show_notice(const WorkspaceNotice& notice) {
  const bool finished = !notice.finished_file.empty();
  if (!finished && notice.kind != WorkspaceNotice::Kind::error) {
    if (notice.kind == WorkspaceNotice::Kind::warning) base::log_warning(notice.text);
    return;
  }
  // The dialog runs after the runtime's event has returned.
  m_shell.post_to_ui([weak = weak_from_this(), notice, finished] {
    auto self = weak.lock();
    if (!self) return;
    if (finished) {
      offer_finished_file(self->m_window, notice.text, notice.finished_file);
    } else {
      tell_download_stopped(self->m_window, notice.text);
    }
  });
}

void Win32WorkspaceHost::show_progress(std::optional<double> fraction) {
  m_progress.show(fraction);
}

void Win32WorkspaceHost::clear_progress() { m_progress.clear(); }

void Win32WorkspaceHost::show_script_dialog(
    const ScriptDialogView& view, std::move_only_function<void(ScriptDialogAnswer)> done) {
  m_shell.post_to_ui(
      [weak = weak_from_this(), round = m_dialog_round, view, done = std::move(done)]() mutable {
        auto self = weak.lock();
        // `done` is called even when nothing is shown, with an empty answer.
        if (!self || self->m_dialog_round != round) return done({});
        done(run_script_dialog(self->m_window, view));
      });
}

void Win32WorkspaceHost::close_script_dialogs() {
  // Covers the dialogs still queued: one posted in round 3 finds 4 and is not shown. The call
  // below covers those already open.
  ++m_dialog_round;
  webview2::close_script_dialogs(m_window);
}

void Win32WorkspaceHost::notify(const NotificationShown& shown, std::function<void()> clicked) {
  if (m_notify) m_notify(shown.summary, shown.body, std::move(clicked));
}

void Win32WorkspaceHost::later(std::chrono::milliseconds wait, std::function<void()> work) {
  // With no window the system picks the id, which becomes the map's key. The callback comes
  // through this thread's message loop, so not before the work is stored.
  const UINT_PTR timer = SetTimer(nullptr, 0, static_cast<UINT>(wait.count()), timer_cb);
  if (timer == 0) {
    base::log_warning("no timer left for the workspace window");
    return;
  }
  waiting_work()[timer] = std::move(work);
}

std::string Win32WorkspaceHost::downloads_folder() const {
  PWSTR folder = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &folder);
  std::string path = SUCCEEDED(found) ? narrow(folder) : std::string();
  // To be freed even when the call failed; null is allowed.
  CoTaskMemFree(folder);
  return path;
}

}  // namespace dervalon::shell::webview2

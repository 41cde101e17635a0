// What the workspace window offers around its remote page, as a desktop browser
// does: F5 and Ctrl+R reload; Ctrl+plus, Ctrl+minus, Ctrl+0 and Ctrl+wheel zoom;
// Ctrl+P prints; Ctrl+F opens a find bar. A notice bar under the page shows
// downloads (progress, then "Aç" and "Klasörde göster") and says when a crashed or
// hung page was reloaded. Downloads ask where to save. What a site asks permission
// for is asked of the user, once per site and kind for the run. A page that cannot
// be reached is replaced by a page of our own: one that tries again by itself for
// the workspace's own site, one that offers the way back for another site.
// Alt+Left and Alt+Right, and the mouse's back and forward buttons, go back and
// forward. Dialogs open only for what the user did: a download the page starts
// on its own asks first, once per site, save dialogs come one at a time, and
// print() opens the print dialog only right after a click or key press.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/download_gate.hpp"
#include "shell/webview_shell.hpp"

namespace dervalon::shell::gtk {

class DesktopNotifications;

// The user's answers to permission requests, by site and kind, for this run.
using PermissionAnswers = std::map<std::pair<std::string, std::string>, bool>;

class WorkspaceChrome {
 public:
  // What the chrome uses that lives longer than the window.
  struct Services {
    DialogService& dialogs;
    PermissionAnswers& answers;
    DownloadGate& downloads;
    DesktopNotifications& notifications;
    // Shows, restores and focuses the window (a notification was clicked).
    std::function<void()> raise;
  };

  // Puts `view` into `window` with the find bar above and the notice bar below it;
  // `home` is the address the window was created with.
  WorkspaceChrome(GtkWindow* window, WebKitWebView* view, std::string label, std::string home,
                  Services services);
  ~WorkspaceChrome();
  WorkspaceChrome(const WorkspaceChrome&) = delete;
  WorkspaceChrome& operator=(const WorkspaceChrome&) = delete;

  // The chrome of the window that shows `view`, if it has one.
  [[nodiscard]] static WorkspaceChrome* of(WebKitWebView* view);

  // Asks where to save `download` and follows it in the notice bar.
  void take_download(WebKitDownload* download);

  // Whether the window shows another site than its home's, or a page of ours in
  // place of one that failed; and the way back.
  [[nodiscard]] bool is_away_from_home() const;
  void go_home();

  // Shows `why` in the notice bar instead of loading anything.
  void refuse_to_load(const std::string& why);

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

// The web context of the windows that show remote addresses: cookies (SQLite),
// site storage and cache on disk in `data_folder` and `cache_folder`, so that a
// login survives a restart; ephemeral when no data folder is known. Downloads go
// to the chrome of the window they start in. The caller owns the reference.
[[nodiscard]] WebKitWebContext* new_remote_page_context(
    const std::optional<std::string>& data_folder, const std::string& cache_folder);

}  // namespace dervalon::shell::gtk

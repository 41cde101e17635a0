// The workspace window on WebKitGTK: what it offers around its remote page, as a
// desktop browser does, and its web view driven by the workspace policy
// (workspace_policy.hpp), which decides every rule: navigations, failures and retries,
// crashes and hangs, the way back, permissions, script dialogs, downloads and
// notifications. The chrome turns the view's events into calls on the policy.
//
// F5 and Ctrl+R reload; Ctrl+plus, Ctrl+minus, Ctrl+0 and Ctrl+wheel zoom; Ctrl+P
// prints; Ctrl+F opens a find bar. Alt+Left and the mouse's back button go back
// through the policy, Alt+Right and the forward button go forward. A notice bar under
// the page says what the policy tells. A page's print() opens the print dialog only
// right after a click or key press, one at a time.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/webview_shell.hpp"
#include "shell/workspace_policy.hpp"

namespace dervalon::shell::gtk {

class DesktopNotifications;

class WorkspaceChrome {
 public:
  // What the chrome uses that lives longer than the window.
  struct Services {
    // Opens addresses with the system and shows the dialogs.
    WebViewShell& shell;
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

  [[nodiscard]] WorkspacePolicy& policy();

  // Hands `download`, which started in the window, to the policy.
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

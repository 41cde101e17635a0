// What the workspace window offers around its remote page, as a desktop browser
// does: F5 and Ctrl+R reload; Ctrl+plus, Ctrl+minus, Ctrl+0 and Ctrl+wheel zoom;
// Ctrl+P prints; Ctrl+F opens a find bar. A notice bar under the page shows
// downloads (progress, then "Aç" and "Klasörde göster") and says when a crashed or
// hung page was reloaded. Downloads ask where to save. What a site asks permission
// for is asked of the user, once per site and kind for the run. A page that cannot
// be reached is replaced by a page of our own that tries again by itself.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/webview_shell.hpp"

namespace dervalon::shell::gtk {

// The user's answers to permission requests, by site and kind, for this run.
using PermissionAnswers = std::map<std::pair<std::string, std::string>, bool>;

class WorkspaceChrome {
 public:
  // Puts `view` into `window` with the find bar above and the notice bar below it.
  // `dialogs` and `answers` must outlive the window.
  WorkspaceChrome(GtkWindow* window, WebKitWebView* view, std::string label, DialogService& dialogs,
                  PermissionAnswers& answers);
  ~WorkspaceChrome();
  WorkspaceChrome(const WorkspaceChrome&) = delete;
  WorkspaceChrome& operator=(const WorkspaceChrome&) = delete;

  // The chrome of the window that shows `view`, if it has one.
  [[nodiscard]] static WorkspaceChrome* of(WebKitWebView* view);

  // Asks where to save `download` and follows it in the notice bar.
  void take_download(WebKitDownload* download);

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

// The workspace window's downloads on WebKitGTK: each is handed to the workspace
// policy once the engine asks where to save it, with the frame that started it, and
// followed in the notice bar once saved (workspace_policy.hpp).
#pragma once

#include <webkit2/webkit2.h>

#include <vector>

#include "shell/platform/gtk/glib_holders.hpp"
#include "shell/workspace_policy.hpp"

namespace dervalon::shell::gtk {

class WorkspaceDownloads {
 public:
  explicit WorkspaceDownloads(WorkspacePolicy& policy) : m_policy(policy) {}
  // Downloads go on without the window; only their notices stop.
  ~WorkspaceDownloads();
  WorkspaceDownloads(const WorkspaceDownloads&) = delete;
  WorkspaceDownloads& operator=(const WorkspaceDownloads&) = delete;

  // Takes `download`, which has just started in the window.
  void take(WebKitDownload* download);
  // `download` has ended; it is not followed any more.
  void forget(WebKitDownload* download);

  [[nodiscard]] WorkspacePolicy& policy() const { return m_policy; }

 private:
  WorkspacePolicy& m_policy;
  std::vector<GObjectPtr<WebKitDownload>> m_downloads;
};

// The address of the document that started `download`, as its request's Referer
// header gives it; empty when the request has none.
[[nodiscard]] std::string download_referrer(WebKitDownload* download);

}  // namespace dervalon::shell::gtk

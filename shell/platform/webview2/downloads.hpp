// Downloads of the workspace view. The shared policy decides on each (the gate before
// the save dialog, one dialog at a time, workspace_policy.hpp); here the runtime's
// download is wrapped for it, and once the user has chosen where to save it, it is
// followed (progress, then the finished file or why it stopped). A document the runtime
// cannot show (or one the server sends as an attachment) is such a download too: the
// runtime turns the navigation into one by itself, by the rule navigation_policy.hpp
// states for both platforms, and raises DownloadStarting for it; the failed load it
// reports for the navigation is dropped (DownloadAborts, recovery.hpp). The runtime's
// own download list is not hidden: the window offers no way to pause or cancel a
// running download, and the list does.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/platform/webview2/com.hpp"
#include "shell/workspace_policy.hpp"

namespace dervalon::shell::webview2 {

// Why a download stopped, as the notice says it.
[[nodiscard]] std::string interrupt_reason_text(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason);

// A download's state as the runtime reports it.
struct DownloadState {
  enum class Kind { progress, finished, interrupted, cancelled };
  Kind kind = Kind::progress;
  std::string path;                // the file it goes to
  std::string name;                // that file's name
  std::optional<double> fraction;  // 0 to 1, when the size is known
  std::string reason;              // why it was interrupted
};

// The download's state now; nothing when it cannot be read.
[[nodiscard]] std::optional<DownloadState> read_download(ICoreWebView2DownloadOperation* download);

using ShowDownload = std::function<void(const DownloadState&)>;

// Shows the download's state now, then each change of its received bytes and
// state, until it has finished, stopped or been cancelled.
HRESULT follow_download(ICoreWebView2DownloadOperation* download, ShowDownload show);

// The runtime's DownloadStarting, held by its deferral until the policy decides:
// save_to() sets the file and lets it run (and `follow` is given the download), cancel()
// cancels it. One dropped undecided is cancelled.
class RuntimeDownload final : public WorkspaceDownload {
 public:
  using Follow = std::function<void(ICoreWebView2DownloadOperation*)>;
  RuntimeDownload(ICoreWebView2DownloadStartingEventArgs* args,
                  ComPtr<ICoreWebView2Deferral> deferral, Follow follow);
  ~RuntimeDownload() override;
  RuntimeDownload(const RuntimeDownload&) = delete;
  RuntimeDownload& operator=(const RuntimeDownload&) = delete;

  void save_to(const std::string& path) override;
  void cancel() override;

 private:
  ComPtr<ICoreWebView2DownloadStartingEventArgs> m_args;
  ComPtr<ICoreWebView2Deferral> m_deferral;
  Follow m_follow;
  bool m_done = false;
};

// What the policy is given for a DownloadStarting; nothing when the event cannot be
// read or held (the caller then cancels the download).
[[nodiscard]] std::optional<DownloadRequest> download_request(
    ICoreWebView2DownloadStartingEventArgs* args, RuntimeDownload::Follow follow);

}  // namespace dervalon::shell::webview2

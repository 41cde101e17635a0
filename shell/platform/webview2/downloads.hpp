// Downloads of the workspace view, as on Linux: a download the user clicked for
// (in the second before it) opens the save dialog; one the page started on its
// own first asks "{site} dosya indirmek istiyor. İzin verilsin mi?", once per
// site for the run (shell/download_gate.hpp). One question or save dialog at a
// time per window; the others wait, held by their deferrals. Nothing is saved
// before the user has chosen where, and the save dialog asks before an existing
// file is replaced. Once a place is chosen the download is followed (progress,
// then the finished file or why it stopped). A document the runtime cannot show
// (or one the server sends as an attachment) is such a download too: the runtime
// turns the navigation into one by itself, by the rule navigation_policy.hpp
// states for both platforms, and raises DownloadStarting for it; the failed load
// it reports for the navigation is dropped (DownloadAborts, recovery.hpp). The
// runtime's own download list is not hidden: the window offers no way to pause
// or cancel a running download, and the list does.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/download_gate.hpp"
#include "shell/platform/webview2/com.hpp"
#include "shell/platform/webview2/page_requests.hpp"

namespace dervalon::shell::webview2 {

// Asks where to save: a folder to start in and a file name; answers with a
// path, or nothing when the user cancels. The dialog itself asks before an
// existing file is replaced.
using AskSavePath = std::function<void(std::string folder, std::string name,
                                       std::function<void(std::optional<std::string>)> done)>;

// What the window tells about a download.
struct DownloadNotice {
  enum class Kind { progress, finished, interrupted, cancelled };
  Kind kind = Kind::progress;
  std::string path;                // the file it goes to
  std::string text;                // the sentence shown
  std::optional<double> fraction;  // 0 to 1, when the size is known
};

// Why a download stopped, as the notice says it.
[[nodiscard]] std::string interrupt_reason_text(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason);

// The notice for the download's state now; nothing when it cannot be read.
[[nodiscard]] std::optional<DownloadNotice> read_download(ICoreWebView2DownloadOperation* download);

using ShowDownload = std::function<void(const DownloadNotice&)>;

// Shows the download's state now, then each change of its received bytes and
// state, until it has finished, stopped or been cancelled.
HRESULT follow_download(ICoreWebView2DownloadOperation* download, ShowDownload show);

class DownloadDesk : public std::enable_shared_from_this<DownloadDesk> {
 public:
  using Clock = DownloadGate::Clock;

  struct Ui {
    Confirm confirm;    // the question before a download the page started itself
    AskSavePath ask;    // the save dialog
    ShowDownload show;  // the window's notice of a followed download
  };

  explicit DownloadDesk(Ui ui) : m_ui(std::move(ui)) {}

  // DownloadStarting in a window showing `page_address`; the user's last click
  // or key press there was at `last_action`.
  HRESULT on_download_starting(ICoreWebView2DownloadStartingEventArgs* args,
                               std::string_view page_address,
                               std::optional<Clock::time_point> last_action,
                               Clock::time_point now = Clock::now());

  // Cancels every download still waiting (the window goes away).
  void cancel_waiting();

 private:
  struct Waiting {
    ComPtr<ICoreWebView2DownloadStartingEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
    std::string site;  // the key the gate remembers answers under
    std::string host;  // as the question names the site
    std::string folder;
    std::string name;
    Clock::time_point started;
    std::optional<Clock::time_point> last_action;
  };

  void next();
  void save(std::shared_ptr<Waiting> waiting);
  static void cancel(const Waiting& waiting);

  Ui m_ui;
  DownloadGate m_gate;
  std::deque<std::shared_ptr<Waiting>> m_waiting;
  bool m_busy = false;  // a question or save dialog is open
};

}  // namespace dervalon::shell::webview2

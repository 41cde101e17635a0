// Everything the workspace window decides, for both web engines: which navigations
// it follows, what it does when a page fails, crashes or hangs, the way back to the
// workspace, the questions it puts to the user (permissions, downloads, a page's
// script dialogs) and the notifications it shows. A backend turns its engine's events
// into calls on a WorkspacePolicy and carries out what it is told through the
// WorkspaceEngine it implements; it decides nothing itself.
//
// The rules, once for both platforms:
// - Navigations: navigation_policy.hpp's rules, and one launch of the system's handler
//   per user gesture (a click handler that calls window.open six times opens one
//   window). Frames keep to web documents (http, https, and the data:, about: and
//   blob: documents engines make); the top frame keeps to http and https.
// - A page of the workspace's site that cannot be loaded gives way to our page, which
//   tries again by itself after 2 s, then 4, 8, 16 and 30 s, and at once when the
//   network comes back. Another site's failure waits for the user and offers the way
//   back. Reasons are said with network_failure.hpp's sentences.
// - A page whose process crashes or stops answering (for 10 s) is reloaded, at most
//   three times a minute counting both; past that our page waits for the user. A page
//   of another site that crashes or hangs is not brought back: the window goes home.
// - A load the window refused leaves the document shown before; it is shown again at
//   most three times a minute, so a page that redirects to a refused address on every
//   load cannot loop.
// - Going home always wins: the page's dialogs close, a page of another site (or one
//   that does not answer) has its process ended, and the workspace address loads.
// - Permissions are asked in the name of the frame that asks, said to be embedded when
//   it is not the workspace's own, and answered per host and kind for the run.
// - Downloads are judged by the site of the frame that started them: one the user
//   clicked for opens the save dialog; one the page started on its own asks once per
//   site for the run; one an embedded frame of another site started on its own is
//   refused. Where the engine does not tell the frame, a download the user did not
//   click for asks every time, saying that something on the page wants it. One
//   question or save dialog at a time.
// - A page's alert(), confirm() and prompt() show our own dialog naming the site; from
//   the second one of a document on, it offers to stop the page's dialogs, which are
//   then answered without showing until another document loads.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/download_gate.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/network_failure.hpp"
#include "shell/notification_rules.hpp"
#include "shell/reload_budget.hpp"
#include "shell/webview_shell.hpp"

namespace dervalon::shell {

using WorkspaceClock = std::chrono::steady_clock;

// The window's notice line: a sentence, its weight, and for a download its progress
// or the file it saved.
struct WorkspaceNotice {
  enum class Kind { info, warning, error };
  Kind kind = Kind::info;
  std::string text;
  std::optional<double> fraction;  // a download's share done, 0 to 1
  std::string finished_file;       // a saved download: the window offers to open it
};

// The policy's timers; each runs at most once at a time.
enum class WorkspaceTimer {
  retry,  // try a failed workspace address again
  hang,   // the page has not answered for `hang_wait`
};

// What a permission asks for; the backend maps its engine's kinds to these.
enum class PermissionKind {
  notifications,
  location,
  camera,
  microphone,
  camera_and_microphone,
  screen,
  devices,
  clipboard,
  protected_media,
  storage_access,
  multiple_downloads,
  files,
  pointer_lock,  // granted without asking, as browsers do
  other,         // refused without asking
};

struct PermissionRequest {
  PermissionKind kind = PermissionKind::other;
  std::string frame_address;  // the document of the frame that asks
};

// A page's script dialog, and the answer it gets.
struct ScriptDialog {
  enum class Kind { alert, confirm, prompt, before_unload };
  Kind kind = Kind::alert;
  std::string frame_address;  // the document of the frame that opens it
  std::string message;
  std::string default_text;  // prompt()'s
};

// What the backend shows for a script dialog: a dialog with `title` and `message`,
// a text field holding `default_text` when `with_text`, "Tamam" and, when
// `with_cancel`, "İptal", and when `offer_stop` a check box with `stop_text`.
struct ScriptDialogView {
  std::string title;
  std::string message;
  bool with_text = false;
  std::string default_text;
  bool with_cancel = false;
  bool offer_stop = false;
  std::string stop_text;
};

struct ScriptDialogAnswer {
  bool accepted = false;  // "Tamam"; closing the dialog counts as "İptal"
  std::string text;       // the text field's, when there was one
  bool stop = false;      // the check box was ticked
};

// A download the engine started, waiting for the policy's decision. The backend keeps
// its engine's object in it; the policy calls exactly one of save_to() and cancel().
class WorkspaceDownload {
 public:
  virtual ~WorkspaceDownload() = default;
  // Saves to `path`, a file the save dialog let the user choose.
  virtual void save_to(const std::string& path) = 0;
  virtual void cancel() = 0;
};

struct DownloadRequest {
  std::string suggested_name;  // as the engine or the server suggested it; may be empty
  std::string frame_address;   // the document of the frame that started it; empty if unknown
  // When the engine reported it; the policy's clock when not given.
  std::optional<WorkspaceClock::time_point> started;
  std::unique_ptr<WorkspaceDownload> download;
};

// What a backend carries out for the policy. Every call is on the UI thread.
class WorkspaceEngine {
 public:
  virtual ~WorkspaceEngine() = default;

  // The top frame's address as the engine reports it; empty before the first.
  [[nodiscard]] virtual std::string address() const = 0;
  virtual void load(const std::string& address) = 0;
  virtual void reload() = 0;
  virtual void go_back() = 0;
  // Shows `html`, a page of ours, in place of `address`.
  virtual void show_page(const std::string& html, const std::string& address) = 0;
  // Ends the page's process (or, where the engine cannot, stops the page), so that a
  // busy or hostile page cannot hold up what follows. The engine reports no crash for it.
  virtual void end_page() = 0;
  // Closes every script dialog of the page that is open, answering each as closed.
  virtual void close_script_dialogs() = 0;
  virtual void open_with_system(const std::string& address) = 0;
  virtual void show_notice(const WorkspaceNotice& notice) = 0;
  virtual void start_timer(WorkspaceTimer timer, std::chrono::milliseconds wait) = 0;
  virtual void stop_timer(WorkspaceTimer timer) = 0;
  virtual void confirm(std::string title, std::string message, ConfirmButtons buttons,
                       std::move_only_function<void(bool)> done) = 0;
  virtual void show_script_dialog(const ScriptDialogView& view,
                                  std::move_only_function<void(ScriptDialogAnswer)> done) = 0;
  // The save dialog, opened in `folder` with `name`; nothing when the user cancels.
  virtual void pick_save_path(std::string folder, std::string name,
                              std::move_only_function<void(std::optional<std::string>)> done) = 0;
  // The user's downloads folder.
  [[nodiscard]] virtual std::string downloads_folder() const = 0;
};

// Why a load failed, as the backend's table of engine errors tells it.
struct LoadFailure {
  std::string sentence;     // network_failure.hpp's sentence; empty when none fits
  std::string engine_text;  // the engine's own words, shown in small print; may be empty
};

// What a notification shows, once admitted.
struct NotificationShown {
  std::string summary;
  std::string body;
};

class WorkspacePolicy {
 public:
  using Clock = WorkspaceClock;
  static constexpr std::chrono::seconds first_retry{2};
  static constexpr std::chrono::seconds last_retry{30};
  static constexpr std::chrono::seconds hang_wait{10};
  // A second launch of the system's handler needs another click or key press, or
  // this long since the last launch (engines that report no clicks).
  static constexpr std::chrono::seconds launch_gap{1};

  // `now` is the clock every rule of time reads (a test gives its own).
  WorkspacePolicy(std::string home, WorkspaceEngine& engine,
                  std::function<Clock::time_point()> now = &Clock::now);
  WorkspacePolicy(const WorkspacePolicy&) = delete;
  WorkspacePolicy& operator=(const WorkspacePolicy&) = delete;
  ~WorkspacePolicy();

  [[nodiscard]] const std::string& home() const { return m_home; }

  // The user clicked or pressed a key in the window.
  void user_acted();

  // --- Navigations ---
  enum class Frame { top, sub, unknown };
  // Whether the engine follows a navigation; when the system's handler is to show the
  // target instead, the policy has handed it over already. `frame` is unknown when the
  // engine does not say (the top frame's response is then judged by response()).
  [[nodiscard]] bool navigation(const NavigationFacts& facts, Frame frame);
  // What to do with a document's response (navigation_policy.hpp).
  [[nodiscard]] ResponseAction response(const ResponseFacts& facts) const;

  // --- Loading ---
  // A document became the window's (the page's, or ours that show_page() asked for).
  void committed();
  // The window's document finished loading.
  void finished();
  // The top frame's load of `address` failed.
  void load_failed(const std::string& address, const LoadFailure& why);
  // The engine refused a load and may have left an empty document behind.
  void load_refused();
  // The network came back.
  void network_available();
  void page_crashed();
  void page_unresponsive();
  void page_responsive();
  void timer_fired(WorkspaceTimer timer);
  // The window can load nothing (its sandbox did not start); the notice says why.
  void refuse_to_load(const std::string& why);

  // --- The way back ---
  // The window shows a page of another site, or ours in place of one that failed.
  [[nodiscard]] bool away_from_home() const;
  void go_home();
  // Back in the window's history (Alt+Left, the mouse's back button).
  void go_back();

  // --- Questions ---
  // `answer` is called exactly once, possibly later.
  void permission(const PermissionRequest& request, std::move_only_function<void(bool)> answer);
  void script_dialog(const ScriptDialog& dialog,
                     std::move_only_function<void(ScriptDialogAnswer)> answer);
  void download(DownloadRequest request);
  // The window goes: waiting downloads are cancelled and no question is asked again.
  void close();

  // --- Following a download the user saved ---
  void download_progress(std::string_view name, std::optional<double> fraction);
  void download_finished(const std::string& path);
  void download_cancelled();
  void download_failed(std::string_view name, std::string_view reason);

  // --- Notifications ---
  // What to show for a notification of the page at `origin`; nothing when the site has
  // shown too many this minute.
  [[nodiscard]] std::optional<NotificationShown> notification(std::string_view origin,
                                                              std::string_view title,
                                                              std::string_view body);

  // The question a permission of `kind` puts for a frame showing `frame_address` in a
  // window showing `top_address`; nothing for kinds that are not asked.
  [[nodiscard]] static std::optional<std::string> permission_question(
      PermissionKind kind, std::string_view frame_address, std::string_view top_address);

 private:
  struct State;
  void show_failure_page(const std::string& address, const LoadFailure& why);
  void show_repeated_failure(const std::string& address, const std::string& lead);
  void recover(const std::string& notice);
  void restore_last_document();
  void next_download();
  void ask_where_to_save(DownloadRequest request);
  [[nodiscard]] bool on_home_site(std::string_view address) const;
  [[nodiscard]] std::string current_address() const;

  std::string m_home;
  WorkspaceEngine& m_engine;
  std::function<Clock::time_point()> m_now;
  // Shared with the answers that may come after the policy is gone.
  std::shared_ptr<State> m_state;
};

}  // namespace dervalon::shell

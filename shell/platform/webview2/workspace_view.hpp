// The workspace window's web view on WebView2: a thin adapter between the runtime and
// the shared workspace policy (shell/workspace_policy.hpp). It turns the runtime's
// events into calls on the policy and carries out the policy's answers on the view; it
// decides nothing itself but for one quirk of the runtime (DownloadAborts,
// recovery.hpp).
//
// How the runtime's reports are read:
// - NavigationStarting (the top frame) and FrameNavigationStarting (every frame below
//   it) tell no mouse button or modifier keys, only whether the user started the
//   navigation, whether it is a redirect and whether it is a reload or a step in the
//   history: a new document the user started, not by a redirect, is a primary-button
//   link click with a user gesture. The runtime counts the navigations the view starts
//   for the policy (a retry, a reload, the way home) as the user's; they are not.
// - NewWindowRequested never makes a view: its address goes to the policy as a new
//   window. LaunchingExternalUriScheme is always cancelled: the policy hands mailto:
//   and tel: to the system itself, and nothing else is launched.
// - Neither DownloadStarting nor the runtime's frame events tell which frame started a
//   download: its frame is unknown to the policy.
// - A page that stops answering is reported every few seconds until it answers again;
//   a script run in it that completes tells that it answers.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/platform/webview2/com.hpp"
#include "shell/platform/webview2/downloads.hpp"
#include "shell/platform/webview2/recovery.hpp"
#include "shell/webview_shell.hpp"
#include "shell/workspace_policy.hpp"

namespace dervalon::shell::webview2 {

// What the window around the workspace view does for it. Every call is on the UI thread.
class WorkspaceHost {
 public:
  virtual ~WorkspaceHost() = default;
  virtual void show_notice(const WorkspaceNotice& notice) = 0;
  // A saved download's share done (nothing while its size is unknown), and its end.
  virtual void show_progress(std::optional<double> fraction) = 0;
  virtual void clear_progress() = 0;
  virtual void show_script_dialog(const ScriptDialogView& view,
                                  std::move_only_function<void(ScriptDialogAnswer)> done) = 0;
  // Closes every script dialog shown or about to be, each answered as closed.
  virtual void close_script_dialogs() = 0;
  // A page's notification on the tray icon; `clicked` when the user clicks it.
  virtual void notify(const NotificationShown& shown, std::function<void()> clicked) = 0;
  // Runs `work` once after `wait`.
  virtual void later(std::chrono::milliseconds wait, std::function<void()> work) = 0;
  [[nodiscard]] virtual std::string downloads_folder() const = 0;
};

class WorkspaceView final : public WorkspaceEngine,
                            public std::enable_shared_from_this<WorkspaceView> {
 public:
  // The view of the window `label`, made for `home`; `shell` and `host` outlive it.
  WorkspaceView(std::string home, std::string label, WebViewShell& shell, WorkspaceHost& host);
  WorkspaceView(const WorkspaceView&) = delete;
  WorkspaceView& operator=(const WorkspaceView&) = delete;
  ~WorkspaceView() override;

  // Sets the view's settings and adds its handlers, with the key presses of
  // `controller` when there is one. The view must be owned by a shared_ptr.
  [[nodiscard]] HRESULT attach(ICoreWebView2* view, ICoreWebView2Controller* controller);
  // The view goes: what waits is cancelled and nothing more is done on the view.
  void detach();

  [[nodiscard]] WorkspacePolicy& policy() { return m_policy; }
  // The system's network came back.
  void network_returned() { m_policy.network_available(); }

  // Events of the runtime's later interfaces; attach() adds them where the runtime
  // has them.
  HRESULT on_download_starting(ICoreWebView2DownloadStartingEventArgs* args);
  HRESULT on_launching_external_uri_scheme(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args);
  HRESULT on_notification_received(ICoreWebView2NotificationReceivedEventArgs* args);

  // WorkspaceEngine.
  [[nodiscard]] std::string address() const override;
  void load(const std::string& address) override;
  void reload() override;
  void go_back() override;
  void show_page(const std::string& html, const std::string& address) override;
  void end_page() override;
  void close_script_dialogs() override;
  void open_with_system(const std::string& address) override;
  void show_notice(const WorkspaceNotice& notice) override;
  void start_timer(WorkspaceTimer timer, std::chrono::milliseconds wait) override;
  void stop_timer(WorkspaceTimer timer) override;
  void confirm(std::string title, std::string message, ConfirmButtons buttons,
               std::move_only_function<void(bool)> done) override;
  void show_script_dialog(const ScriptDialogView& view,
                          std::move_only_function<void(ScriptDialogAnswer)> done) override;
  void pick_save_path(std::string folder, std::string name,
                      std::move_only_function<void(std::optional<std::string>)> done) override;
  [[nodiscard]] std::string downloads_folder() const override;

 private:
  HRESULT navigation_starting(ICoreWebView2NavigationStartingEventArgs* args,
                              WorkspacePolicy::Frame frame);
  HRESULT navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
  HRESULT new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args);
  HRESULT process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  void failed(UINT64 id, const std::string& address, COREWEBVIEW2_WEB_ERROR_STATUS status);
  void follow(ICoreWebView2DownloadOperation* download);
  void downloaded(const DownloadState& state);

  std::string m_label;
  WebViewShell& m_shell;
  WorkspaceHost& m_host;
  ComPtr<ICoreWebView2> m_view;
  // The next top-level navigation is ours: our page from a string, or one the policy
  // asked for.
  bool m_own_page_next = false;
  bool m_program_next = false;
  std::optional<UINT64> m_own_page;
  // The addresses of the top frame's navigations under way, by id, and the latest.
  std::map<UINT64, std::string> m_started;
  UINT64 m_latest = 0;
  DownloadAborts m_aborts;
  // A timer's run counts only while it is the latest started for its kind.
  std::map<WorkspaceTimer, unsigned> m_timer_runs;
  WorkspacePolicy m_policy;
};

}  // namespace dervalon::shell::webview2

// The Win32 window around the workspace view (WorkspaceHost, workspace_view.hpp): a
// saved download's progress on the taskbar button, the dialog that offers its file
// once it has finished or says why it stopped, the page's script dialogs, its
// notifications on the tray icon and the timers. Other notices are logged.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/platform/webview2/download_ui.hpp"
#include "shell/platform/webview2/workspace_view.hpp"

namespace dervalon::shell::webview2 {

class Win32WorkspaceHost final : public WorkspaceHost,
                                 public std::enable_shared_from_this<Win32WorkspaceHost> {
 public:
  // Shows a notification (summary, body) on the tray; `clicked` when it is clicked.
  using Notify =
      std::function<void(std::string summary, std::string body, std::function<void()> clicked)>;

  // `shell` outlives the host; `window` lives until the host is destroyed.
  Win32WorkspaceHost(HWND window, WebViewShell& shell, Notify notify);

  void show_notice(const WorkspaceNotice& notice) override;
  void show_progress(std::optional<double> fraction) override;
  void clear_progress() override;
  void show_script_dialog(const ScriptDialogView& view,
                          std::move_only_function<void(ScriptDialogAnswer)> done) override;
  void close_script_dialogs() override;
  void notify(const NotificationShown& shown, std::function<void()> clicked) override;
  void later(std::chrono::milliseconds wait, std::function<void()> work) override;
  [[nodiscard]] std::string downloads_folder() const override;

 private:
  HWND m_window;
  WebViewShell& m_shell;
  Notify m_notify;
  TaskbarProgress m_progress;
  // Dialogs posted before the last close_script_dialogs() are answered unshown.
  unsigned m_dialog_round = 0;
};

}  // namespace dervalon::shell::webview2

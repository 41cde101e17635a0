// The workspace policy's engine on WebKitGTK: what the policy decides is carried out
// on the window's WebKitWebView, its notice bar, our script dialogs, GLib timers and
// the shell's dialogs (workspace_policy.hpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <functional>
#include <string>

#include "shell/webview_shell.hpp"
#include "shell/workspace_policy.hpp"

namespace dervalon::shell::gtk {

class NoticeBar;
class ScriptDialogs;

class WebKitWorkspaceEngine final : public WorkspaceEngine {
 public:
  struct Parts {
    WebKitWebView* view;
    std::string label;  // the window's, for the dialogs' parent
    WebViewShell& shell;
    NoticeBar& notices;
    ScriptDialogs& script_dialogs;
    // Called when a timer the policy started runs out.
    std::function<void(WorkspaceTimer)> timer_fired;
  };

  explicit WebKitWorkspaceEngine(Parts parts);
  ~WebKitWorkspaceEngine() override;
  WebKitWorkspaceEngine(const WebKitWorkspaceEngine&) = delete;
  WebKitWorkspaceEngine& operator=(const WebKitWorkspaceEngine&) = delete;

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

  // A GLib timer of the policy's, running or not.
  struct Timer {
    WebKitWorkspaceEngine* engine = nullptr;
    WorkspaceTimer which = WorkspaceTimer::retry;
    guint source = 0;
  };

 private:
  Timer& timer(WorkspaceTimer which);

  Parts m_parts;
  std::array<Timer, 2> m_timers;
};

}  // namespace dervalon::shell::gtk

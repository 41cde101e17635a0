// The web-view shell on GTK 3 and WebKitGTK 4.1.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/page_bridge.hpp"
#include "shell/platform/gtk/glib_holders.hpp"
#include "shell/webview_shell.hpp"
#include "vault/app_dirs.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace dervalon::shell::gtk {

class DesktopNotifications;
namespace tray {
class TrayIcon;
}

class GtkShell final : public WebViewShell {
 public:
  // Opens the display; fails with a description when there is none. `dialogs`
  // may be null, for the native GTK dialogs.
  [[nodiscard]] static std::expected<std::unique_ptr<GtkShell>, std::string> create(
      const vault::AppDirs& dirs, std::unique_ptr<DialogService> dialogs = nullptr);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  void set_bridge(PageBridge* bridge) override { m_bridge = bridge; }
  void on_started(std::move_only_function<void()> step) override;
  int run() override;
  // Adds work to the exit clean-up (the tray removes its icon here).
  void on_exit(std::move_only_function<void()> cleanup);

  bool has_window(std::string_view label) const override;
  std::expected<void, std::string> create_window(const WindowSettings& settings) override;
  std::expected<void, std::string> show_window(std::string_view label) override;
  std::expected<void, std::string> restore_window(std::string_view label) override;
  std::expected<void, std::string> focus_window(std::string_view label) override;
  std::expected<void, std::string> hide_window(std::string_view label) override;
  bool is_away_from_home(std::string_view label) const override;
  void go_home(std::string_view label) override;
  std::expected<void, std::string> create_tray(const TraySettings& settings) override;
  bool tray_icon_shown() const override;
  bool other_window_visible(std::string_view label) const override;
  void on_close_request(std::function<bool(std::string_view label)> handler) override {
    m_close_request = std::move(handler);
  }
  // Asks the close handler whether the window `label` may close.
  [[nodiscard]] bool may_close(std::string_view label) const {
    return !m_close_request || m_close_request(label);
  }
  std::expected<void, std::string> open_with_system(std::string_view address) override;
  void exit(int code) override;
  void post_to_ui(std::move_only_function<void()> work) override;
  void send_page_event(std::string_view label, std::string_view event,
                       std::string_view detail) override;
  DialogService& dialogs() override { return *m_dialogs; }

  // For tests that drive a page: the web view of a window, or null.
  [[nodiscard]] WebKitWebView* web_view(std::string_view label) const;
  [[nodiscard]] GtkWidget* window_widget(std::string_view label) const;
  [[nodiscard]] PageBridge* bridge() const { return m_bridge; }

  struct Window;
  // Forgets a destroyed window and ends the program when it was the last one.
  void exit_if_last(const std::string& label);

 private:
  explicit GtkShell(std::unique_ptr<DialogService> dialogs);
  void forget_window(const std::string& label);
  Window* find(std::string_view label) const;

  std::unique_ptr<DialogService> m_dialogs;
  PageBridge* m_bridge = nullptr;
  // Work posted to the UI thread runs only while this lives.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  // The web context of the windows that show built-in pages; remote pages use the
  // default context, which has neither the private scheme nor a page bridge.
  GObjectPtr<WebKitWebContext> m_builtin_context;
  GObjectPtr<WebKitWebContext> m_remote_context;
  std::unique_ptr<DesktopNotifications> m_notifications;
  // Why remote pages cannot be shown: the web sandbox cannot start here.
  std::optional<std::string> m_sandbox_problem;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> m_windows;
  std::vector<std::move_only_function<void()>> m_exit_cleanups;
  std::function<bool(std::string_view label)> m_close_request;
  // The tray icon while it exists; the exit clean-up owns it.
  tray::TrayIcon* m_tray = nullptr;
  std::move_only_function<void()> m_started;
  int m_exit_code = 0;
  bool m_running = false;
  bool m_exiting = false;
};

// The native dialogs: GtkFileChooserNative and a modal OK/Cancel message box.
class GtkDialogService final : public DialogService {
 public:
  explicit GtkDialogService(const GtkShell& shell) : m_shell(shell) {}
  void pick_path(std::string_view parent_label, bool folder, std::string title,
                 std::move_only_function<void(std::optional<std::string>)> done) override;
  void pick_save_path(std::string_view parent_label, std::string folder, std::string name,
                      std::move_only_function<void(std::optional<std::string>)> done) override;
  void confirm(std::string_view parent_label, std::string title, std::string message,
               ConfirmButtons buttons, std::move_only_function<void(bool)> done) override;
  void pick_files(
      std::string_view parent_label, std::string title,
      std::move_only_function<void(std::optional<std::vector<std::string>>)> done) override;
  void confirm_with_check(std::string_view parent_label, std::string title, std::string message,
                          ConfirmButtons buttons, std::string check,
                          std::move_only_function<void(bool accepted, bool checked)> done) override;

 private:
  const GtkShell& m_shell;
  // The folder of the last path picked in this run; shared with the pickers still
  // open, which may answer after the service has gone.
  std::shared_ptr<std::string> m_last_folder = std::make_shared<std::string>();
};

}  // namespace dervalon::shell::gtk

// The web-view shell on Win32: top-level windows found by label, the notification-area
// icon, the page dialogs, the system opener and the message loop. The web content of a
// window comes from a WebContentFactory (web_content.hpp); without one a window's
// client area stays empty.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/platform/win32/web_content.hpp"
#include "shell/webview_shell.hpp"

namespace dervalon::shell::win32 {

// The class of the shell's hidden top-level window, which runs posted work and
// receives the tray icon's messages and the task bar's TaskbarCreated broadcast.
// Derived from the application identifier: "{identifier}-shell".
[[nodiscard]] std::wstring shell_window_class(std::string_view identifier);

// The message the tray icon sends to the shell's window, and the icon's id there.
inline constexpr UINT tray_callback_message = WM_APP + 1;
inline constexpr UINT tray_icon_id = 1;
// The class of the program's top-level windows.
inline constexpr const wchar_t* window_class_name = L"DervalonWindow";

class Tray;

class Win32Shell final : public WebViewShell {
 public:
  // Registers the window classes and makes the shell's hidden window. `content` may
  // be empty (windows without web content); `dialogs` may be null, for the native
  // dialogs. The calling thread becomes the UI thread; it must be a COM
  // single-threaded apartment when the content or the dialogs use COM.
  [[nodiscard]] static std::expected<std::unique_ptr<Win32Shell>, std::string> create(
      std::string_view identifier, WebContentFactory content = {},
      std::unique_ptr<DialogService> dialogs = nullptr);
  ~Win32Shell() override;
  Win32Shell(const Win32Shell&) = delete;
  Win32Shell& operator=(const Win32Shell&) = delete;

  void set_bridge(PageBridge* bridge) override { m_bridge = bridge; }
  void on_started(std::move_only_function<void()> step) override;
  int run() override;

  bool has_window(std::string_view label) const override;
  std::expected<void, std::string> create_window(const WindowSettings& settings) override;
  std::expected<void, std::string> show_window(std::string_view label) override;
  std::expected<void, std::string> restore_window(std::string_view label) override;
  std::expected<void, std::string> focus_window(std::string_view label) override;
  std::expected<void, std::string> hide_window(std::string_view label) override;
  std::expected<void, std::string> create_tray(const TraySettings& settings) override;
  bool tray_icon_shown() const override;
  bool other_window_visible(std::string_view label) const override;
  void on_close_request(std::function<bool(std::string_view label)> handler) override {
    m_close_request = std::move(handler);
  }
  std::expected<void, std::string> open_with_system(std::string_view address) override;
  bool is_away_from_home(std::string_view label) const override;
  void go_home(std::string_view label) override;

  // Shows a page's notification on the tray icon; a click brings the window labelled
  // `label` to the front, then calls `clicked`. Nothing without a tray icon.
  void notify(const std::string& label, std::string summary, std::string body,
              std::function<void()> clicked);
  void exit(int code) override;
  void post_to_ui(std::move_only_function<void()> work) override;
  void send_page_event(std::string_view label, std::string_view event,
                       std::string_view detail) override;
  DialogService& dialogs() override { return *m_dialogs; }

  // The window labelled `label`, or null; for dialogs' owners and for tests.
  [[nodiscard]] HWND window_handle(std::string_view label) const;
  [[nodiscard]] HWND shell_window() const { return m_shell_window; }

  struct Window;

 private:
  struct PostQueue;
  explicit Win32Shell(std::unique_ptr<DialogService> dialogs);
  static LRESULT CALLBACK shell_window_proc(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) noexcept;
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam,
                                      LPARAM lparam) noexcept;
  LRESULT on_shell_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT on_window_message(Window& window, HWND handle, UINT message, WPARAM wparam,
                            LPARAM lparam);
  void run_posted();
  void window_destroyed(HWND handle);
  Window* find(std::string_view label) const;

  std::unique_ptr<DialogService> m_dialogs;
  WebContentFactory m_content_factory;
  PageBridge* m_bridge = nullptr;
  std::wstring m_shell_class;
  HWND m_shell_window = nullptr;
  HICON m_icon_large = nullptr;
  HICON m_icon_small = nullptr;
  UINT m_taskbar_created = 0;
  std::shared_ptr<PostQueue> m_posted;
  std::unique_ptr<Tray> m_tray;
  std::function<bool(std::string_view label)> m_close_request;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> m_windows;
  std::move_only_function<void()> m_started;
  int m_exit_code = 0;
  bool m_exiting = false;
};

// The native dialogs: IFileOpenDialog, IFileSaveDialog and a task dialog with
// Turkish buttons. Each runs from the message loop, after the call has returned.
class Win32DialogService final : public DialogService {
 public:
  explicit Win32DialogService(Win32Shell& shell) : m_shell(shell) {}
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
  Win32Shell& m_shell;
  // The folder the file picker opens in: where the user last picked in this run.
  std::wstring m_last_folder;
};

}  // namespace dervalon::shell::win32

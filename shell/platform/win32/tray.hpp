// The notification-area icon: Shell_NotifyIconW with a tooltip and a popup menu.
//
// A left click does nothing; the menu opens on a right click (or the keyboard's
// context-menu request) at the pointer, and the chosen item's id goes to the menu
// handler on the UI thread. When the task bar starts again (TaskbarCreated), the icon
// is added anew. The icon is removed by remove() and when the Tray goes. A
// notification shows as the icon's balloon; a click on it goes to its handler.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/webview_shell.hpp"

namespace dervalon::shell::win32 {

class Tray {
 public:
  // Adds the icon of `owner` with id `id`; `owner` gets `callback_message` for its
  // events. `icon` may be null for an icon without an image. No task bar to show it
  // in is not a failure: the icon comes when one starts.
  [[nodiscard]] static std::expected<std::unique_ptr<Tray>, std::string> create(
      HWND owner, UINT id, UINT callback_message, HICON icon, TraySettings settings);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // The icon's message, as `owner` received it.
  void on_callback(WPARAM wparam, LPARAM lparam);
  // The task bar has (re)started: adds the icon again.
  void on_taskbar_created();
  // Takes the icon off the notification area; further events are ignored.
  void remove();
  // Whether the notification area shows the icon.
  [[nodiscard]] bool shown() const { return m_shown; }
  // Shows `title` and `text` as the icon's balloon, in place of the one shown before;
  // `clicked` is called if the user clicks it. Plain text; the system cuts a title
  // past 63 characters and a text past 255.
  bool show_balloon(std::string_view title, std::string_view text, std::function<void()> clicked);

 private:
  Tray() = default;
  bool add();
  void show_menu();

  HWND m_owner = nullptr;
  UINT m_id = 0;
  UINT m_callback_message = 0;
  HICON m_icon = nullptr;
  HMENU m_menu = nullptr;
  TraySettings m_settings;
  std::function<void()> m_balloon_clicked;
  bool m_version4 = false;  // the task bar sends NOTIFYICON_VERSION_4 events
  bool m_removed = false;
  bool m_shown = false;
};

}  // namespace dervalon::shell::win32

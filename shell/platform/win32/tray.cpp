#include "shell/platform/win32/tray.hpp"

#include <shellapi.h>

#include <cwchar>
#include <utility>

#include "shell/platform/windows/wide_text.hpp"

namespace dervalon::shell::win32 {

using windows::to_wide;

std::expected<std::unique_ptr<Tray>, std::string> Tray::create(HWND owner, UINT id,
                                                               UINT callback_message, HICON icon,
                                                               TraySettings settings) {
  std::unique_ptr<Tray> tray(new Tray());
  tray->m_owner = owner;
  tray->m_id = id;
  tray->m_callback_message = callback_message;
  tray->m_icon = icon;
  tray->m_menu = CreatePopupMenu();
  if (tray->m_menu == nullptr) {
    return std::unexpected("cannot create the tray menu: " +
                           windows::system_error_text(GetLastError()));
  }
  // Menu command n is item n - 1; 0 is what TrackPopupMenuEx answers for no choice.
  UINT command = 1;
  for (const TrayMenuItem& item : settings.menu) {
    const std::wstring text = to_wide(item.text);
    const auto flags = static_cast<UINT>(MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED));
    if (!AppendMenuW(tray->m_menu, flags, command++, text.c_str())) {
      return std::unexpected("cannot create the tray menu item " + item.id + ": " +
                             windows::system_error_text(GetLastError()));
    }
  }
  tray->m_settings = std::move(settings);
  tray->m_shown = tray->add();
  return tray;
}

Tray::~Tray() {
  remove();
  if (m_menu != nullptr) DestroyMenu(m_menu);
}

bool Tray::add() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = m_owner;
  data.uID = m_id;
  data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = m_callback_message;
  if (m_icon != nullptr) {
    data.uFlags |= NIF_ICON;
    data.hIcon = m_icon;
  }
  // The tooltip field holds 127 characters and the NUL.
  const std::wstring tip = to_wide(m_settings.tooltip).substr(0, std::size(data.szTip) - 1);
  std::wmemcpy(data.szTip, tip.c_str(), tip.size() + 1);
  if (!Shell_NotifyIconW(NIM_ADD, &data)) {
    // Already there (the task bar kept it): bring its settings up to date.
    if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return false;
  }
  data.uVersion = NOTIFYICON_VERSION_4;
  m_version4 = Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
  return true;
}

void Tray::remove() {
  m_shown = false;
  if (m_removed) return;
  m_removed = true;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = m_owner;
  data.uID = m_id;
  Shell_NotifyIconW(NIM_DELETE, &data);
}

void Tray::on_taskbar_created() {
  if (!m_removed) m_shown = add();
}

void Tray::on_callback(WPARAM /*wparam*/, LPARAM lparam) {
  if (m_removed) return;
  // Version 4 puts the event in the low word; before it, lparam is the event.
  const UINT event = m_version4 ? LOWORD(lparam) : static_cast<UINT>(lparam);
  // Only the context-menu request opens the menu; clicks of the left button, double
  // clicks and hovering do nothing. Before version 4 the right button's release is it.
  if (event == WM_CONTEXTMENU || (!m_version4 && event == WM_RBUTTONUP)) show_menu();
  if (event == NIN_BALLOONUSERCLICK && m_balloon_clicked) {
    // A copy: the handler may replace the balloon, and with it this handler.
    auto clicked = m_balloon_clicked;
    clicked();
  }
}

bool Tray::show_balloon(std::string_view title, std::string_view text,
                        std::function<void()> clicked) {
  if (m_removed) return false;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = m_owner;
  data.uID = m_id;
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = NIIF_NONE | NIIF_RESPECT_QUIET_TIME;
  const std::wstring wide_title = to_wide(title).substr(0, std::size(data.szInfoTitle) - 1);
  const std::wstring wide_text = to_wide(text).substr(0, std::size(data.szInfo) - 1);
  std::wmemcpy(data.szInfoTitle, wide_title.c_str(), wide_title.size() + 1);
  std::wmemcpy(data.szInfo, wide_text.c_str(), wide_text.size() + 1);
  if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return false;
  m_balloon_clicked = std::move(clicked);
  return true;
}

void Tray::show_menu() {
  POINT at{};
  GetCursorPos(&at);
  // The menu closes when the user clicks elsewhere only if our window is in front.
  SetForegroundWindow(m_owner);
  const UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON |
                     (GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN);
  const BOOL chosen = TrackPopupMenuEx(m_menu, flags, at.x, at.y, m_owner, nullptr);
  PostMessageW(m_owner, WM_NULL, 0, 0);
  if (chosen <= 0) return;
  const auto index = static_cast<std::size_t>(chosen) - 1;
  if (index >= m_settings.menu.size() || !m_settings.on_menu_event) return;
  // A copy: the handler may end the program, and with it this tray.
  const std::string id = m_settings.menu[index].id;
  auto handler = m_settings.on_menu_event;
  handler(id);
}

}  // namespace dervalon::shell::win32

// The tray icon and its menu.
#pragma once

#include <expected>
#include <string>

#include "shell/webview_shell.hpp"

namespace dervalon::shell {

// Creates the tray icon: tooltip "DERVALON", the application icon, and the menu
// "Çalışma Alanı", "Yerel Kasa", "Çıkış"; a left click does nothing.
[[nodiscard]] std::expected<void, std::string> create_tray(WebViewShell& shell);

// Acts on a chosen menu item: "workspace", "vault" or "quit".
void on_tray_menu_event(WebViewShell& shell, const std::string& id);

}  // namespace dervalon::shell

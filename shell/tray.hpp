// The tray icon and its menu.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "shell/webview_shell.hpp"

namespace dervalon::shell {

// The vault work that quitting would cut short.
struct RunningWork {
  std::function<bool()> running;  // whether an import or export runs; empty: never
  std::function<void()> cancel;   // stops it, leaving nothing behind
  // Calls its argument once when the work has ended; empty: never.
  std::function<void(std::move_only_function<void()>)> when_done;
  // Whether the question is open, so that a second "Çıkış" does not ask again.
  std::shared_ptr<bool> asking = std::make_shared<bool>(false);
};

// The question "Çıkış" asks while vault work runs.
inline constexpr const char* quit_question = "Süren bir işlem var. Çıkılsın mı?";

// Creates the tray icon: tooltip "DERVALON", the application icon, and the menu
// "Çalışma Alanı", "Yerel Kasa", "Çıkış"; a left click does nothing. `work` must
// outlive the tray.
[[nodiscard]] std::expected<void, std::string> create_tray(WebViewShell& shell,
                                                           RunningWork work = {});

// Acts on a chosen menu item: "workspace", "vault" or "quit". While `work` runs,
// "quit" first asks the user; on yes the work is cancelled and the program ends. Work
// that ends while the question is open leaves nothing to cut short: the program ends
// then, taking the question with it.
void on_tray_menu_event(WebViewShell& shell, const std::string& id, const RunningWork& work = {});

// Whether the window `label` that the user closes may go. Where a tray icon is shown,
// or another window is visible, it may. Otherwise nothing would be left to reach the
// program by: closing it quits as "Çıkış" does. While work runs it asks first, and the
// window stays until the answer.
[[nodiscard]] bool window_may_close(WebViewShell& shell, std::string_view label,
                                    const RunningWork& work = {});

// Acts on a later launch's arguments (the program's name first), which it checked and
// handed over: `--quit` quits as "Çıkış" does; otherwise the window it names (the
// workspace window unless it says --vault) comes to the front.
void on_later_launch(WebViewShell& shell, std::span<const std::string> args,
                     const RunningWork& work = {});

}  // namespace dervalon::shell

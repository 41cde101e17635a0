// What a window does with a navigation its page starts, decided from what the web
// view reports about it (never from what the page says about itself).
//
// A window that shows the built-in pages stays on the private page origin: every
// other navigation, new window and redirect is refused.
//
// A window that shows a remote address follows its page's navigations, except
// that a primary-button click on a link that would open elsewhere (a new-window
// target such as target="_blank", or Ctrl or Shift held; neither Alt nor Meta
// held) to an http, https, mailto or tel address, and a mailto or tel navigation
// the user started in the page, go to the system's default handler instead and
// leave the page as it is. A new window that the page opens by script while the
// user acts on it (window.open from a click handler) goes to the system's handler
// too. No window of the program's own is ever opened for a page. Navigations that
// no user gesture started never reach the system's handler, so a page cannot
// launch programs on its own.
#pragma once

#include <string_view>

namespace dervalon::shell {

struct NavigationFacts {
  bool new_window = false;  // the navigation asks for a new window
  bool link_click = false;  // started by activating a link
  int mouse_button = 0;     // 1 primary, 2 middle, 3 secondary, 0 no mouse click
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool meta = false;          // Meta or Super
  bool user_gesture = false;  // started by the user, not by a script on its own
  std::string_view target;    // the address the navigation goes to
};

enum class NavigationAction {
  follow,            // let the web view navigate
  open_with_system,  // hand `target` to the system's default handler; do not navigate
  refuse,            // do nothing
};

[[nodiscard]] NavigationAction builtin_page_navigation(const NavigationFacts& facts) noexcept;
[[nodiscard]] NavigationAction remote_page_navigation(const NavigationFacts& facts) noexcept;

}  // namespace dervalon::shell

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
//
// The window stays on its own site: a link the user clicks towards another site
// (site.hpp) goes to the system's handler and the window stays where it is.
// Navigations that no click started (server redirects, script navigations, form
// posts) may leave the site and come back, as a sign-in through an identity
// provider does. Documents in the window are web documents: a navigation to
// file:, view-source: or a scheme the engine has no use for is refused, and a
// top-level document that is not http or https (a redirect to data:, say) is
// refused when its response arrives; the window's own address is always allowed.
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
  bool redirect = false;      // a server redirect of a navigation under way
  std::string_view target;    // the address the navigation goes to
  std::string_view home;      // the address the window was created with
};

enum class NavigationAction {
  follow,            // let the web view navigate
  open_with_system,  // hand `target` to the system's default handler; do not navigate
  refuse,            // do nothing
};

[[nodiscard]] NavigationAction builtin_page_navigation(const NavigationFacts& facts) noexcept;
[[nodiscard]] NavigationAction remote_page_navigation(const NavigationFacts& facts);

// Whether a remote window shows the response that arrived from `address`: only
// http and https documents in the top frame, besides the window's own `home`.
// Responses for frames and subresources are the engine's to decide.
[[nodiscard]] NavigationAction remote_page_response(std::string_view address, std::string_view home,
                                                    bool top_document);

}  // namespace dervalon::shell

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
//
// A document's response that the server marks as an attachment, or whose type
// the engine cannot show (application/octet-stream, an archive), becomes a
// download, in the top frame and in frames alike, and goes through the window's
// download gate (download_gate.hpp) like any other; the page stays as it was.
// Only a response with content does: a successful HTTP one (2xx, but 204 and
// 205, which carry none) or one that is not HTTP's (blob:, data: in a frame).
// Another that the engine cannot show (an error page in an unknown type) is
// refused. WebView2 decides this by itself, the same way; WebKitGTK asks.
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

// What a remote window does with the response of a document, the top frame's or
// a frame's.
enum class ResponseAction {
  show,      // let the engine show it
  download,  // hand it to the window's downloads, which ask where to save it
  refuse,    // neither: the page stays as it was
};

struct ResponseFacts {
  std::string_view address;   // where the response came from, after any redirect
  std::string_view home;      // the address the window was created with
  bool top_document = false;  // the top frame's document, else a frame's
  int status = 0;             // the HTTP status; 0 when the response is not HTTP's
  bool attachment = false;    // Content-Disposition says "attachment"
  bool engine_shows = true;   // the engine can show the response's type
};

[[nodiscard]] ResponseAction remote_document_response(const ResponseFacts& facts);

// Whether a Content-Disposition header's value asks for the response to be
// saved: its type (before any ';') is "attachment", in any case.
[[nodiscard]] bool is_attachment(std::string_view content_disposition) noexcept;

}  // namespace dervalon::shell

// How a Win32 window hosts its web content.
//
// The shell's windows (shell/platform/win32/win32_shell.cpp) know nothing of the web
// view. When a window is created, the shell hands its HWND, its settings and the page
// bridge to a WebContentFactory, which returns at once with a WebContent object and
// starts making the web view in the background. The shell never waits for it: the
// tray and the window are up while the web view is still starting, and a runtime
// that is slow, missing or never finishes starting holds nothing. Without a factory,
// or while the content has nothing to show, the window's client area stays empty.
//
// Threads: everything here runs on the UI thread, which is a COM single-threaded
// apartment (the shell initialises it) and runs the Win32 message loop that the web
// view's completion handlers arrive through.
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

namespace dervalon::shell {
class PageBridge;
}

namespace dervalon::shell::win32 {

// What a window gives its content. `shell` and `bridge` outlive every content
// object; `window` is valid until the content object has been destroyed.
struct WebContentHost {
  HWND window = nullptr;          // the top-level window; the content fills its client area
  WindowSettings settings;        // label, title, sizes and what to show
  PageBridge* bridge = nullptr;   // page calls from a built-in page go here; never null
  WebViewShell* shell = nullptr;  // for dialogs, the system opener and post_to_ui
  // Shows a page's notification (summary, body) on the tray icon; a click on it
  // brings this window to the front and then calls `clicked`.
  std::function<void(std::string summary, std::string body, std::function<void()> clicked)> notify;
};

// The web content of one window.
//
// Destroying it is the content going away: it closes its web view, drops any
// creation still under way (a completion that arrives later must do nothing) and
// calls nothing of the host afterwards. The shell destroys it while handling the
// window's WM_DESTROY, before the HWND is gone.
class WebContent {
 public:
  virtual ~WebContent() = default;

  // The window's client area, in physical pixels, after a size or DPI change and
  // once right after creation. Before the web view exists it is remembered.
  virtual void resize(const RECT& client) = 0;
  // The window was moved on screen (WM_MOVE, WM_MOVING): popups of the web view
  // such as menus and pickers follow it.
  virtual void window_moved() = 0;
  // The window was shown (true) or hidden or minimised (false).
  virtual void set_visible(bool visible) = 0;
  // The window took the keyboard focus; the content takes it in turn.
  virtual void focus() = 0;
  // Dispatches the DOM event `event` with `detail` (a text) on the document of the
  // built-in page; content that shows a remote address ignores it.
  virtual void send_page_event(std::string_view event, std::string_view detail) = 0;
  // Whether a remote-address window shows something other than its own address's
  // site (another site, or a page of ours in place of one that failed); content
  // that cannot tell answers false.
  [[nodiscard]] virtual bool is_away_from_home() const { return false; }
  // Loads the window's own address again, ending any automatic retry.
  virtual void go_home() {}
};

// Makes the content of a new window. It returns without waiting for the web view;
// failing here (with the text the user's caller sees) means the window cannot be
// created at all, so keep that for faults that no window could survive. A web view
// that fails later is the content's own matter: it may show a message in the
// window or leave the client area empty.
using WebContentFactory =
    std::function<std::expected<std::unique_ptr<WebContent>, std::string>(const WebContentHost&)>;

}  // namespace dervalon::shell::win32

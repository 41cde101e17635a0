/*
 * Hosts the program's windows, its tray icon and the work posted to the UI thread. create() makes
 * a hidden window that receives posted work and tray events; create_window() adds visible windows,
 * each owning an optional web content object and kept by label. Both window procedures recover
 * their object from the HWND's user data and forward to a member handler inside guarded(). run()
 * pumps messages until exit() posts the quit message, then destroys the windows that are left.
 * Only the post queue has a lock; the rest of the state belongs to the UI thread.
 */
#include "shell/platform/win32/win32_shell.hpp"

#include <shellapi.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "base/log.hpp"
#include "shell/page_bridge.hpp"
#include "shell/pages/permissions.hpp"
#include "shell/platform/win32/resources.h"
#include "shell/platform/win32/tray.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace dervalon::shell::win32 {

using windows::system_error_text;
using windows::to_wide;

namespace {

// The shell window's message that runs the work posted to the UI thread.
constexpr UINT run_posted_message = WM_APP + 2;
// Window settings count pixels at this DPI, the one of 100 % scaling.
constexpr int logical_dpi = USER_DEFAULT_SCREEN_DPI;

// Runs a message handler's work; an exception that escapes it is logged, never
// thrown through the system's code.
template <typename Work>
void guarded(const char* what, Work&& work) noexcept {
  // The function is noexcept, so an exception leaving this block would end the process.
  try {
    std::forward<Work>(work)();
  } catch (const std::exception& error) {
    base::log_warning(std::string(what) + ": " + error.what());
  } catch (...) {
    base::log_warning(std::string(what) + ": unknown failure");
  }
}

// Reads the calling thread's last error, so call it right after the function that failed, before
// another system call replaces the code.
std::string last_error(std::string_view what) {
  return std::string(what) + ": " + system_error_text(GetLastError());
}

// The outer size of a window whose client area is `width` × `height` logical pixels
// at `dpi`.
SIZE outer_size(HWND window, int width, int height, UINT dpi) {
  // MulDiv multiplies before it divides and rounds to the nearest: 800 logical pixels at 144 DPI
  // are 800 * 144 / 96 = 1200.
  RECT rect{0, 0, MulDiv(width, static_cast<int>(dpi), logical_dpi),
            MulDiv(height, static_cast<int>(dpi), logical_dpi)};
  // The styles come from the live window, so a window without a sizing frame is measured with the
  // frame it really has.
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, dpi);
  // The adjustment moves the left and top edges below zero, so the size is the difference of the
  // edges, not right and bottom alone.
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// Loaded without LR_SHARED, so the caller owns the icon and must destroy it. The result is null on
// failure, which the users of both icons check for.
HICON load_app_icon(HINSTANCE instance, int metric_x, int metric_y) {
  return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(DERVALON_APP_ICON), IMAGE_ICON,
                                       GetSystemMetrics(metric_x), GetSystemMetrics(metric_y),
                                       LR_DEFAULTCOLOR));
}

}  // namespace

// Depends on the identifier alone: "abc" always gives "abc-shell".
std::wstring shell_window_class(std::string_view identifier) {
  return to_wide(identifier) + L"-shell";
}

// Work posted to the UI thread. Shared with posting threads; once the shell has gone,
// `window` is null and new work is dropped.
struct Win32Shell::PostQueue {
  // Guards the three fields below; it is not held while an item runs.
  std::mutex lock;
  HWND window = nullptr;
  std::deque<std::move_only_function<void()>> work;
  bool message_pending = false;  // a run_posted_message is on its way
};

// The HWND's user data points at this object, so it lives in a unique_ptr: its address stays the
// same while m_windows changes.
struct Win32Shell::Window {
  Win32Shell* shell = nullptr;
  std::string label;
  // Null until CreateWindowExW has returned, so message handlers use the handle they are passed
  // instead.
  HWND handle = nullptr;
  // Page events go only to built-in pages; is_away_from_home() and go_home() act only on the
  // others.
  bool builtin = false;
  int min_width = 0;  // logical pixels
  int min_height = 0;
  // Null without a factory and while the window is being created, so each use checks it first.
  std::unique_ptr<WebContent> content;
};

Win32Shell::Win32Shell(std::unique_ptr<DialogService> dialogs)
    : m_dialogs(std::move(dialogs)), m_posted(std::make_shared<PostQueue>()) {}

std::expected<std::unique_ptr<Win32Shell>, std::string> Win32Shell::create(
    std::string_view identifier, WebContentFactory content,
    std::unique_ptr<DialogService> dialogs) {
  // From here on an early return destroys the partly built shell, and its destructor releases
  // whatever had been made by then.
  std::unique_ptr<Win32Shell> shell(new Win32Shell(std::move(dialogs)));
  // The default service needs a reference to the shell, so it can only be made once the shell
  // exists.
  if (!shell->m_dialogs) shell->m_dialogs = std::make_unique<Win32DialogService>(*shell);
  shell->m_content_factory = std::move(content);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  shell->m_icon_large = load_app_icon(instance, SM_CXICON, SM_CYICON);
  shell->m_icon_small = load_app_icon(instance, SM_CXSMICON, SM_CYSMICON);

  WNDCLASSEXW windows{};
  windows.cbSize = sizeof windows;
  windows.lpfnWndProc = &Win32Shell::window_proc;
  windows.hInstance = instance;
  windows.hIcon = shell->m_icon_large;
  windows.hIconSm = shell->m_icon_small;
  windows.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // A class brush given as a system colour is the colour's index plus one, since zero would mean
  // no brush.
  windows.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windows.lpszClassName = window_class_name;
  // A second shell in the same process (tests) finds the class registered already.
  if (RegisterClassExW(&windows) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected(last_error("cannot register the window class"));
  }

  shell->m_shell_class = shell_window_class(identifier);
  WNDCLASSEXW hidden{};
  hidden.cbSize = sizeof hidden;
  hidden.lpfnWndProc = &Win32Shell::shell_window_proc;
  hidden.hInstance = instance;
  hidden.lpszClassName = shell->m_shell_class.c_str();
  if (RegisterClassExW(&hidden) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected(last_error("cannot register the shell window class"));
  }
  // A hidden top-level window, not a message-only one: only top-level windows hear
  // the task bar's TaskbarCreated broadcast.
  shell->m_shell_window =
      CreateWindowExW(WS_EX_TOOLWINDOW, shell->m_shell_class.c_str(), L"", WS_POPUP, 0, 0, 0, 0,
                      nullptr, nullptr, instance, shell.get());
  if (shell->m_shell_window == nullptr) {
    return std::unexpected(last_error("cannot create the shell window"));
  }
  // The number is assigned by the system at run time and is 0 on failure, which on_shell_message()
  // allows for.
  shell->m_taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  {
    // Work posted before this point is dropped; from here on it is queued, and runs once a message
    // loop does.
    const std::lock_guard lock(shell->m_posted->lock);
    shell->m_posted->window = shell->m_shell_window;
  }
  return shell;
}

Win32Shell::~Win32Shell() {
  // Declared outside the locked block so that the items are destroyed with the lock released: one
  // whose destructor posts again would otherwise lock the mutex twice.
  std::deque<std::move_only_function<void()>> dropped;
  {
    const std::lock_guard lock(m_posted->lock);
    m_posted->window = nullptr;
    dropped.swap(m_posted->work);
  }
  // Keeps window_destroyed() from calling exit() when the last window goes below, which would
  // leave a quit message in the thread's queue.
  m_exiting = true;
  // With a null bridge, window_destroyed() no longer reports the closed windows to it.
  m_bridge = nullptr;
  // The handles are copied first: DestroyWindow sends WM_DESTROY before it returns, and
  // window_destroyed() then erases the entry from m_windows, which would break a loop over the
  // map.
  std::vector<HWND> handles;
  for (const auto& [label, window] : m_windows) handles.push_back(window->handle);
  for (HWND handle : handles) DestroyWindow(handle);
  // The icon is registered under the shell window's handle, so it is removed while that window
  // still exists.
  m_tray.reset();
  if (m_shell_window != nullptr) {
    // Messages sent during the destruction now go to DefWindowProcW instead of a shell that is
    // half taken down.
    SetWindowLongPtrW(m_shell_window, GWLP_USERDATA, 0);
    DestroyWindow(m_shell_window);
  }
  // The icons go last, after the windows and the tray that use them.
  if (m_icon_large != nullptr) DestroyIcon(m_icon_large);
  if (m_icon_small != nullptr) DestroyIcon(m_icon_small);
}

// Holds one step: a second call before run() replaces the first.
void Win32Shell::on_started(std::move_only_function<void()> step) { m_started = std::move(step); }

int Win32Shell::run() {
  // Posted rather than called, so the step runs inside the message loop. The exchange empties
  // m_started, so the step runs once.
  if (m_started) post_to_ui(std::exchange(m_started, nullptr));
  // An exit() made before run() skips the loop altogether.
  if (!m_exiting) {
    MSG message{};
    // GetMessageW answers 0 for the quit message and -1 for an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  // The windows and their web content go while the page bridge still exists.
  std::vector<HWND> handles;
  for (const auto& [label, window] : m_windows) handles.push_back(window->handle);
  for (HWND handle : handles) DestroyWindow(handle);
  return m_exit_code;
}

// The first call decides the exit code; later ones do nothing. Windows are hidden, not destroyed,
// so a caller inside a window's own handler still has its Window on return. Must run on the UI
// thread, since PostQuitMessage addresses the calling thread.
void Win32Shell::exit(int code) {
  if (m_exiting) return;
  m_exiting = true;
  m_exit_code = code;
  // Exit clean-up: the tray icon goes, every window is hidden.
  if (m_tray) m_tray->remove();
  for (const auto& [label, window] : m_windows) ShowWindow(window->handle, SW_HIDE);
  PostQuitMessage(code);
}

void Win32Shell::post_to_ui(std::move_only_function<void()> work) {
  PostQueue& queue = *m_posted;
  const std::lock_guard lock(queue.lock);
  if (queue.window == nullptr) return;
  queue.work.push_back(std::move(work));
  // At most one message is on its way, so the thread's message queue never fills up
  // with our posts.
  if (!queue.message_pending) {
    // If the post fails the flag stays false: the item remains queued and the next post_to_ui()
    // tries again.
    queue.message_pending = PostMessageW(queue.window, run_posted_message, 0, 0) != FALSE;
  }
}

void Win32Shell::run_posted() {
  // One item per message, in the order posted. The next message goes out before the
  // item runs: work that opens a modal loop (a dialog, a menu) does not hold back the
  // work behind it, which that loop then runs.
  std::move_only_function<void()> item;
  {
    PostQueue& queue = *m_posted;
    const std::lock_guard lock(queue.lock);
    // The message being handled is used up, so the flag is cleared before deciding on another.
    // With A, B and C queued, this call takes A, posts a message for B and then runs A.
    queue.message_pending = false;
    if (queue.work.empty()) return;
    item = std::move(queue.work.front());
    queue.work.pop_front();
    if (!queue.work.empty() && queue.window != nullptr) {
      queue.message_pending = PostMessageW(queue.window, run_posted_message, 0, 0) != FALSE;
    }
  }
  // Runs with the lock released, so the item may itself call post_to_ui().
  guarded("posted work", [&] { item(); });
}

// The pointer is good only until the window's WM_DESTROY, which frees the object; look it up again
// rather than keep it.
Win32Shell::Window* Win32Shell::find(std::string_view label) const {
  const auto found = m_windows.find(label);
  return found == m_windows.end() ? nullptr : found->second.get();
}

bool Win32Shell::has_window(std::string_view label) const { return find(label) != nullptr; }

HWND Win32Shell::window_handle(std::string_view label) const {
  const Window* window = find(label);
  return window == nullptr ? nullptr : window->handle;
}

// Makes the HWND, then the content, and enters the window in m_windows only when both have
// succeeded, so a failure leaves the label free.
std::expected<void, std::string> Win32Shell::create_window(const WindowSettings& settings) {
  if (m_bridge == nullptr) return std::unexpected(std::string("page bridge is not set up"));
  // Without this check emplace() below would keep the old entry and free the new Window while its
  // HWND still pointed at it.
  if (has_window(settings.label)) {
    return std::unexpected("a window labelled " + settings.label + " already exists");
  }
  auto window = std::make_unique<Window>();
  window->shell = this;
  window->label = settings.label;
  window->builtin = settings.content.kind == PageContent::Kind::builtin_page;
  window->min_width = settings.min_width;
  window->min_height = settings.min_height;

  DWORD style = WS_OVERLAPPEDWINDOW;
  // Maximising would change the size too, so that button goes along with the sizing frame.
  if (!settings.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  const std::wstring title = to_wide(settings.title);
  // Placed by the system; sized below, once the window knows its monitor's DPI.
  HWND handle = CreateWindowExW(0, window_class_name, title.c_str(), style, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                GetModuleHandleW(nullptr), window.get());
  if (handle == nullptr) return std::unexpected(last_error("cannot create the window"));
  window->handle = handle;
  // The application icon, also set on the window itself: the task bar and Alt+Tab ask
  // the window first.
  if (m_icon_large != nullptr) {
    SendMessageW(handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon_large));
  }
  if (m_icon_small != nullptr) {
    SendMessageW(handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon_small));
  }
  const UINT dpi = GetDpiForWindow(handle);
  const SIZE size = outer_size(handle, settings.width, settings.height, dpi);
  SetWindowPos(handle, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  if (m_content_factory) {
    // The host is a local that ends with this block; content that needs it later must keep a copy.
    // The label is captured by value for the same reason.
    WebContentHost host{
        .window = handle,
        .settings = settings,
        .bridge = m_bridge,
        .shell = this,
        .notify = [this, label = settings.label](std::string summary, std::string body,
                                                 std::function<void()> clicked) {
          notify(label, std::move(summary), std::move(body), std::move(clicked));
        }};
    auto content = m_content_factory(host);
    if (!content) {
      // Not registered yet: its WM_DESTROY finds no window and ends nothing.
      SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
      DestroyWindow(handle);
      return std::unexpected(content.error());
    }
    window->content = std::move(*content);
  }
  // Taken before the move; the object itself stays where it is.
  Window& created = *window;
  m_windows.emplace(settings.label, std::move(window));
  // The WM_SIZE messages so far found no content, so it learns its area here, before ShowWindow
  // makes it visible.
  if (created.content) {
    RECT client{};
    GetClientRect(handle, &client);
    created.content->resize(client);
  }
  ShowWindow(handle, SW_SHOWNORMAL);
  SetForegroundWindow(handle);
  return {};
}

std::expected<void, std::string> Win32Shell::show_window(std::string_view label) {
  const Window* window = find(label);
  if (window == nullptr) return std::unexpected("no window labelled " + std::string(label));
  // SW_SHOW leaves a minimised window minimised; restore_window() is the call that brings it back.
  ShowWindow(window->handle, SW_SHOW);
  return {};
}

std::expected<void, std::string> Win32Shell::restore_window(std::string_view label) {
  const Window* window = find(label);
  if (window == nullptr) return std::unexpected("no window labelled " + std::string(label));
  // Done only when minimised, because SW_RESTORE would also shrink a maximised window to its
  // normal size.
  if (IsIconic(window->handle)) ShowWindow(window->handle, SW_RESTORE);
  return {};
}

std::expected<void, std::string> Win32Shell::focus_window(std::string_view label) {
  const Window* window = find(label);
  if (window == nullptr) return std::unexpected("no window labelled " + std::string(label));
  BringWindowToTop(window->handle);
  // Windows can refuse this to a process that does not hold the foreground; the caller gets that
  // as an error.
  if (!SetForegroundWindow(window->handle)) {
    return std::unexpected("cannot bring the window " + std::string(label) + " to the front");
  }
  return {};
}

void Win32Shell::notify(const std::string& label, std::string summary, std::string body,
                        std::function<void()> clicked) {
  // Without a tray icon the notification is dropped, and the caller is not told.
  if (!m_tray) return;
  // The system shows no balloon without a text.
  if (body.empty()) body = " ";
  m_tray->show_balloon(summary, body, [this, label, clicked = std::move(clicked)] {
    // The click can come long after the window has closed, so it is looked up again by label; if
    // it is gone, `clicked` is not called either.
    if (find(label) == nullptr) return;
    (void)show_window(label);
    (void)focus_window(label);
    if (clicked) clicked();
  });
}

std::expected<void, std::string> Win32Shell::hide_window(std::string_view label) {
  const Window* window = find(label);
  if (window == nullptr) return std::unexpected("no window labelled " + std::string(label));
  ShowWindow(window->handle, SW_HIDE);
  return {};
}

std::expected<void, std::string> Win32Shell::create_tray(const TraySettings& settings) {
  if (m_tray) return std::unexpected(std::string("the tray icon exists already"));
  // The tray reports to the hidden shell window, so its events arrive whether or not other windows
  // exist. It borrows the small icon, which the shell destroys after the tray.
  auto tray = Tray::create(m_shell_window, tray_icon_id, tray_callback_message,
                           settings.with_icon ? m_icon_small : nullptr, settings);
  if (!tray) return std::unexpected(tray.error());
  m_tray = std::move(*tray);
  return {};
}

std::expected<void, std::string> Win32Shell::open_with_system(std::string_view address) {
  // Only web, mail and telephone addresses go to the system: anything else could name
  // a program or a file for the shell to run.
  if (!pages::opener_address_allowed(address)) {
    return std::unexpected("not allowed to open " + std::string(address));
  }
  const std::wstring wide = to_wide(address);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW's result is a number dressed as a handle: above 32 means success, and 2, for
  // instance, means the file was not found.
  if (result <= 32) return std::unexpected(last_error("cannot open " + std::string(address)));
  return {};
}

bool Win32Shell::is_away_from_home(std::string_view label) const {
  const Window* window = find(label);
  // An unknown label, a built-in page and a window without content all answer false.
  if (window == nullptr || window->builtin || !window->content) return false;
  return window->content->is_away_from_home();
}

void Win32Shell::go_home(std::string_view label) {
  Window* window = find(label);
  if (window == nullptr || window->builtin || !window->content) return;
  window->content->go_home();
}

void Win32Shell::send_page_event(std::string_view label, std::string_view event,
                                 std::string_view detail) {
  Window* window = find(label);
  if (window == nullptr || !window->builtin || !window->content) return;
  window->content->send_page_event(event, detail);
}

void Win32Shell::window_destroyed(HWND handle) {
  // The map is keyed by label, so a handle is found by walking it. A window whose creation failed
  // was never entered and ends the function here.
  auto found = m_windows.begin();
  while (found != m_windows.end() && found->second->handle != handle) ++found;
  if (found == m_windows.end()) return;
  // Taken out of the map before the content is destroyed, so a lookup made during the teardown no
  // longer finds the label.
  std::unique_ptr<Window> window = std::move(found->second);
  m_windows.erase(found);
  // The content goes while its HWND is still valid.
  window->content.reset();
  if (m_bridge != nullptr) m_bridge->window_closed(window->label);
  // The process ends with the last window; hidden windows still count.
  if (m_windows.empty() && !m_exiting) exit(0);
}

LRESULT CALLBACK Win32Shell::shell_window_proc(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) noexcept {
  // This message carries the pointer given to CreateWindowExW; storing it here makes it available
  // to the messages that follow.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(window, message, wparam, lparam);
  }
  auto* shell = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (shell == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  // Also the answer when the handler throws.
  LRESULT result = 0;
  guarded("shell message",
          [&] { result = shell->on_shell_message(window, message, wparam, lparam); });
  return result;
}

LRESULT Win32Shell::on_shell_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == run_posted_message) {
    run_posted();
    return 0;
  }
  if (message == tray_callback_message) {
    if (m_tray) m_tray->on_callback(wparam, lparam);
    return 0;
  }
  // The zero check matters: 0 is WM_NULL, which the tray posts to this window after its menu
  // closes and which would otherwise pass for a task bar restart.
  if (m_taskbar_created != 0 && message == m_taskbar_created) {
    if (m_tray) m_tray->on_taskbar_created();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool Win32Shell::tray_icon_shown() const { return m_tray && m_tray->shown(); }

// A minimised window counts as visible, a hidden one does not.
bool Win32Shell::other_window_visible(std::string_view label) const {
  return std::ranges::any_of(m_windows, [label](const auto& entry) {
    return entry.first != label && IsWindowVisible(entry.second->handle) != FALSE;
  });
}

LRESULT CALLBACK Win32Shell::window_proc(HWND handle, UINT message, WPARAM wparam,
                                         LPARAM lparam) noexcept {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(handle, message, wparam, lparam);
  }
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
  // Null before WM_NCCREATE (WM_GETMINMAXINFO comes earlier) and again once WM_DESTROY has cleared
  // it.
  if (window == nullptr) return DefWindowProcW(handle, message, wparam, lparam);
  LRESULT result = 0;
  guarded("window message", [&] {
    // The call may free *window, so nothing here touches it afterwards; the result goes to a
    // local.
    result = window->shell->on_window_message(*window, handle, message, wparam, lparam);
  });
  return result;
}

LRESULT Win32Shell::on_window_message(Window& window, HWND handle, UINT message, WPARAM wparam,
                                      LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      // The minimum is the client area's, in logical pixels at the window's DPI.
      const SIZE least =
          outer_size(handle, window.min_width, window.min_height, GetDpiForWindow(handle));
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      // A least client width of 400 at 144 DPI gives 600 pixels plus the frame, so the limit is
      // computed afresh each time the system asks.
      info->ptMinTrackSize = {least.cx, least.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      // The system's proposal keeps the logical size on the new monitor.
      const auto* proposed = reinterpret_cast<const RECT*>(lparam);
      // The resulting WM_SIZE passes the new client area on to the content.
      SetWindowPos(handle, nullptr, proposed->left, proposed->top, proposed->right - proposed->left,
                   proposed->bottom - proposed->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (window.content) {
        if (wparam == SIZE_MINIMIZED) {
          // A minimised window has no useful client area, so the content keeps its last size and
          // is only hidden.
          window.content->set_visible(false);
        } else {
          RECT client{};
          GetClientRect(handle, &client);
          window.content->resize(client);
          // A window can be resized while hidden, so its visibility is asked for, not assumed.
          window.content->set_visible(IsWindowVisible(handle) != FALSE);
        }
      }
      return 0;
    case WM_SHOWWINDOW:
      // The message comes before the change takes effect, so wparam is used: IsWindowVisible would
      // still give the old state.
      if (window.content) window.content->set_visible(wparam != FALSE);
      break;
    case WM_MOVE:
    case WM_MOVING:
      if (window.content) window.content->window_moved();
      break;
    case WM_SETFOCUS:
      if (window.content) window.content->focus();
      return 0;
    case WM_CLOSE:
      // The close handler may keep the window (and quit, or ask first).
      if (m_close_request && !m_close_request(std::string(window.label))) return 0;
      // With no handler, or when it agrees, DefWindowProcW destroys the window, and WM_DESTROY
      // below does the clean-up.
      break;
    case WM_DESTROY:
      // `window` is freed here; nothing of it is used afterwards.
      SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
      // With the user data already cleared, messages that arrive during this call or after it,
      // such as WM_NCDESTROY, go straight to DefWindowProcW.
      window_destroyed(handle);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(handle, message, wparam, lparam);
}

}  // namespace dervalon::shell::win32

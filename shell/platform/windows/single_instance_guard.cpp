#include "shell/platform/windows/single_instance_guard.hpp"

#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace dervalon::shell::windows {

InstanceNames instance_names(std::string_view identifier) {
  const std::wstring base = to_wide(identifier);
  return {.mutex = base + L"-sim", .window_class = base + L"-sic", .window_title = base + L"-siw"};
}

std::optional<Handoff> accept_handoff(std::uintptr_t tag, std::string_view data) {
  if (tag != handoff_tag) return std::nullopt;
  // Only the first max_handoff_bytes bytes are looked at: a payload whose NUL lies
  // further on is refused however large the message is.
  const std::string_view head = data.substr(0, max_handoff_bytes);
  if (head.find('\0') == std::string_view::npos) return std::nullopt;
  return decode_handoff(head);
}

std::string current_dir_for_handoff() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    // Too small: `length` is the size needed, the terminating NUL included.
    buffer.resize(length);
  }
  auto text = to_utf8(buffer);
  return text ? std::string(handoff_cwd(*text)) : std::string();
}

namespace {

std::string last_error_text(std::string_view what) {
  return std::string(what) + ": " + system_error_text(GetLastError());
}

// Finds the running instance's message window, waiting up to `retry` for an
// instance that holds the mutex but has not made its window yet.
HWND find_message_window(const InstanceNames& names, std::chrono::milliseconds retry) {
  const auto deadline = std::chrono::steady_clock::now() + retry;
  for (;;) {
    HWND window = FindWindowW(names.window_class.c_str(), names.window_title.c_str());
    if (window != nullptr || std::chrono::steady_clock::now() >= deadline) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

// Sends the handoff and waits until the receiver has handled it; false when it did
// not answer within `timeout` or refused it.
bool send_handoff(HWND window, const std::string& payload, std::chrono::milliseconds timeout) {
  // The running instance is about to bring its window to the front; a process in the
  // background may do that only when the foreground process allows it.
  DWORD receiver = 0;
  GetWindowThreadProcessId(window, &receiver);
  if (receiver != 0) AllowSetForegroundWindow(receiver);
  COPYDATASTRUCT data{};
  data.dwData = handoff_tag;
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = const_cast<char*>(payload.data());
  DWORD_PTR result = 0;
  const LRESULT sent = SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                           SMTO_NORMAL | SMTO_ABORTIFHUNG,
                                           static_cast<UINT>(timeout.count()), &result);
  return sent != 0 && result == TRUE;
}

}  // namespace

std::expected<std::unique_ptr<Win32SingleInstanceGuard>, std::string>
Win32SingleInstanceGuard::acquire(std::string_view identifier, std::span<const std::string> argv,
                                  const GuardOptions& options) {
  const InstanceNames names = instance_names(identifier);
  std::unique_ptr<Win32SingleInstanceGuard> guard(new Win32SingleInstanceGuard());

  // Created owned; if it existed already, the handle is not the owner's.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, names.mutex.c_str());
  const DWORD created_error = GetLastError();
  // A mutex made by a process with other rights cannot be opened: it is taken too.
  const bool taken = created_error == ERROR_ALREADY_EXISTS || created_error == ERROR_ACCESS_DENIED;
  if (mutex == nullptr && !taken) {
    return std::unexpected("cannot create the single-instance mutex: " +
                           system_error_text(created_error));
  }
  if (taken) {
    if (mutex != nullptr) CloseHandle(mutex);
    HWND window = find_message_window(names, options.find_retry);
    if (window == nullptr) {
      // Nobody listens: an ordinary instance without a message window of its own.
      guard->m_role = GuardRole::ordinary;
      return guard;
    }
    const std::string payload = encode_handoff(current_dir_for_handoff(), argv);
    guard->m_delivered = send_handoff(window, payload, options.send_timeout);
    guard->m_role = GuardRole::handed_over;
    return guard;
  }

  guard->m_mutex = mutex;
  guard->m_role = GuardRole::primary;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &Win32SingleInstanceGuard::window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = names.window_class.c_str();
  if (RegisterClassExW(&window_class) == 0) {
    return std::unexpected(last_error_text("cannot register the single-instance window class"));
  }
  guard->m_window_class = names.window_class;
  // Invisible to the user: zero size, layered and transparent, never activated, no
  // task-bar button.
  guard->m_window =
      CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
                      names.window_class.c_str(), names.window_title.c_str(), WS_POPUP | WS_VISIBLE,
                      0, 0, 0, 0, nullptr, nullptr, instance, guard.get());
  if (guard->m_window == nullptr) {
    return std::unexpected(last_error_text("cannot create the single-instance window"));
  }
  return guard;
}

Win32SingleInstanceGuard::~Win32SingleInstanceGuard() {
  if (m_window != nullptr) {
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
  }
  if (!m_window_class.empty()) {
    UnregisterClassW(m_window_class.c_str(), GetModuleHandleW(nullptr));
  }
  if (m_mutex != nullptr) {
    ReleaseMutex(m_mutex);
    CloseHandle(m_mutex);
  }
}

void Win32SingleInstanceGuard::listen(SecondInstanceHandler handler) {
  if (m_role == GuardRole::primary) m_handler = std::move(handler);
}

bool Win32SingleInstanceGuard::receive(const COPYDATASTRUCT& data) {
  if (!m_handler || data.lpData == nullptr) return false;
  const std::string_view bytes(static_cast<const char*>(data.lpData), data.cbData);
  auto handoff = accept_handoff(data.dwData, bytes);
  if (!handoff) return false;
  m_handler(std::move(handoff->args), std::move(handoff->cwd));
  return true;
}

LRESULT CALLBACK Win32SingleInstanceGuard::window_proc(HWND window, UINT message, WPARAM wparam,
                                                       LPARAM lparam) noexcept {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == WM_COPYDATA) {
    auto* guard =
        reinterpret_cast<Win32SingleInstanceGuard*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (guard == nullptr || data == nullptr) return FALSE;
    try {
      return guard->receive(*data) ? TRUE : FALSE;
    } catch (const std::exception& error) {
      base::log_warning(std::string("second launch: ") + error.what());
    } catch (...) {
      base::log_warning("second launch: unknown failure");
    }
    return FALSE;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace dervalon::shell::windows

// shell_probe.exe: looks at and drives a running dervalon.exe from outside, as the
// desktop would, for the tests under Wine. Each call does one thing and prints one line.
//
//   shell_probe ID window TITLE [WAIT_MS]  "W H visible iconic foreground" (logical
//                                          client size) or "absent"
//   shell_probe ID pixels TITLE            "W H DPI": the client size in physical pixels
//   shell_probe ID gone TITLE [WAIT_MS]    waits until no window has TITLE: "gone"
//   shell_probe ID close|hide|minimize TITLE
//   shell_probe ID resize TITLE W H        asks for a client area of W × H logical pixels
//   shell_probe ID copydata TAG KIND       sends a handoff (KIND: valid, no-nul,
//                                          late-nul) with data tag TAG: "answer N"
//   shell_probe ID menu CHOICE             right-click event to the tray icon; prints the
//                                          menu's items joined with "|" and chooses item
//                                          CHOICE (0-based) or none ("cancel")
//   shell_probe ID left-click              left-click event; "no-menu" or "menu"
//   shell_probe ID icon                    "present" when the tray icon exists
//   shell_probe ID app-id SHORTCUT         the AppUserModelID of a .lnk file, or "none"
//   shell_probe ID taskbar-restart         drops the icon as a restarting task bar
//                                          does, then broadcasts TaskbarCreated

// windows.h comes before the other Win32 headers, which need its types.
// clang-format off
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <propsys.h>
// clang-format on

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "shell/platform/win32/win32_shell.hpp"
#include "shell/platform/windows/single_instance_guard.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace {

namespace win32 = dervalon::shell::win32;
namespace windows = dervalon::shell::windows;

using Clock = std::chrono::steady_clock;

void pause_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// The program's window titled `title`. With a wait, waits until it exists and is shown.
HWND find_window(const std::wstring& title, int wait_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    HWND window = FindWindowW(win32::window_class_name, title.c_str());
    if (wait_ms == 0 || (window != nullptr && IsWindowVisible(window))) return window;
    if (Clock::now() >= deadline) return window;
    pause_briefly();
  }
}

HWND shell_window(const std::string& identifier) {
  return FindWindowW(win32::shell_window_class(identifier).c_str(), nullptr);
}

// The visible popup menu of the tray, if one is open.
HWND open_menu(int wait_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (menu != nullptr && IsWindowVisible(menu)) return menu;
    if (Clock::now() >= deadline) return nullptr;
    pause_briefly();
  }
}

NOTIFYICONDATAW icon_data(HWND owner) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner;
  data.uID = win32::tray_icon_id;
  return data;
}

int print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return 0;
}

int fail(const std::string& line) {
  std::fprintf(stderr, "shell_probe: %s\n", line.c_str());
  return 2;
}

int window_state(const std::wstring& title, int wait_ms) {
  HWND window = find_window(title, wait_ms);
  if (window == nullptr) return print("absent");
  RECT client{};
  GetClientRect(window, &client);
  const UINT dpi = GetDpiForWindow(window);
  const int width =
      MulDiv(client.right - client.left, USER_DEFAULT_SCREEN_DPI, static_cast<int>(dpi));
  const int height =
      MulDiv(client.bottom - client.top, USER_DEFAULT_SCREEN_DPI, static_cast<int>(dpi));
  return print(std::to_string(width) + " " + std::to_string(height) + " " +
               std::to_string(IsWindowVisible(window) ? 1 : 0) + " " +
               std::to_string(IsIconic(window) ? 1 : 0) + " " +
               std::to_string(GetForegroundWindow() == window ? 1 : 0));
}

int resize(const std::wstring& title, int width, int height) {
  HWND window = find_window(title, 0);
  if (window == nullptr) return fail("no window");
  const UINT dpi = GetDpiForWindow(window);
  RECT rect{0, 0, MulDiv(width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
            MulDiv(height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
  AdjustWindowRectExForDpi(&rect, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi);
  SetWindowPos(window, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return print("resized");
}

int copydata(const std::string& identifier, unsigned long tag, const std::string& kind) {
  const windows::InstanceNames names = windows::instance_names(identifier);
  HWND window = FindWindowW(names.window_class.c_str(), names.window_title.c_str());
  if (window == nullptr) return fail("no message window");
  std::string payload = "C:\\|C:\\dervalon.exe|--from-probe";
  if (kind == "valid") {
    payload += '\0';
  } else if (kind == "late-nul") {
    // The NUL lies just past the first 64 KiB.
    payload.append(dervalon::shell::max_handoff_bytes - payload.size(), 'x');
    payload += '\0';
  } else if (kind != "no-nul") {
    return fail("unknown payload kind " + kind);
  }
  COPYDATASTRUCT data{};
  data.dwData = tag;
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = payload.data();
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10000,
                      &answer);
  return print("answer " + std::to_string(answer));
}

int menu(const std::string& identifier, const std::string& choice) {
  HWND owner = shell_window(identifier);
  if (owner == nullptr) return fail("no shell window");
  PostMessageW(owner, win32::tray_callback_message, 0,
               MAKELPARAM(WM_CONTEXTMENU, win32::tray_icon_id));
  HWND popup = open_menu(10000);
  if (popup == nullptr) return fail("no menu opened");
  auto menu_handle = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
  std::string items;
  const int count = menu_handle != nullptr ? GetMenuItemCount(menu_handle) : -1;
  for (int n = 0; n < count; ++n) {
    wchar_t text[128] = {};
    GetMenuStringW(menu_handle, static_cast<UINT>(n), text, 128, MF_BYPOSITION);
    if (n != 0) items += "|";
    items += windows::to_utf8_lossy(text);
  }
  // Menus belong to their process under Wine: another process cannot read the items.
  print(count < 0 ? std::string("(items not readable from another process)") : items);
  // The keyboard chooses: Down to the item, then Enter; Escape closes the menu.
  if (choice == "cancel") {
    PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
  } else {
    const int index = std::atoi(choice.c_str());
    for (int n = 0; n <= index; ++n) PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
  }
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (open_menu(0) != nullptr && Clock::now() < deadline) pause_briefly();
  return 0;
}

int left_click(const std::string& identifier) {
  HWND owner = shell_window(identifier);
  if (owner == nullptr) return fail("no shell window");
  for (UINT event : {static_cast<UINT>(WM_LBUTTONDOWN), static_cast<UINT>(WM_LBUTTONUP),
                     static_cast<UINT>(NIN_SELECT), static_cast<UINT>(WM_LBUTTONDBLCLK)}) {
    PostMessageW(owner, win32::tray_callback_message, 0, MAKELPARAM(event, win32::tray_icon_id));
  }
  return print(open_menu(1500) == nullptr ? "no-menu" : "menu");
}

bool icon_present(HWND owner) {
  // Changing an icon succeeds only while it exists; the tooltip set is the same.
  NOTIFYICONDATAW data = icon_data(owner);
  data.uFlags = NIF_TIP;
  wcscpy(data.szTip, L"DERVALON");
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// The AppUserModelID stored in the shortcut `path`, read through its property store.
int shortcut_app_id(const std::wstring& path) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return fail("no shell link");
  }
  std::string answer = "none";
  IPersistFile* file = nullptr;
  IPropertyStore* store = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(path.c_str(), STGM_READ)) &&
      SUCCEEDED(link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store)))) {
    // PKEY_AppUserModel_ID: {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, 5.
    const PROPERTYKEY key{
        {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};
    PROPVARIANT value;
    PropVariantInit(&value);
    if (SUCCEEDED(store->GetValue(key, &value)) && value.vt == VT_LPWSTR &&
        value.pwszVal != nullptr) {
      answer = windows::to_utf8_lossy(value.pwszVal);
    }
    PropVariantClear(&value);
  }
  if (store != nullptr) store->Release();
  if (file != nullptr) file->Release();
  link->Release();
  return print(answer);
}

}  // namespace

int main() {
  // Sizes of other processes' windows as they are, not scaled for this process.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // The arguments as UTF-8: window titles are not ASCII.
  int argc = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> argv;
  for (int n = 0; n < argc; ++n) argv.push_back(windows::to_utf8_lossy(wide[n]));
  LocalFree(wide);
  if (argc < 3) return fail("usage: shell_probe ID COMMAND ...");
  const std::string identifier = argv[1];
  const std::string command = argv[2];
  const std::vector<std::string> rest(argv.begin() + 3, argv.end());
  const auto title = [&]() { return rest.empty() ? std::wstring() : windows::to_wide(rest[0]); };
  const auto wait = [&](int fallback) {
    return rest.size() > 1 ? std::atoi(rest[1].c_str()) : fallback;
  };
  if (command == "window") return window_state(title(), wait(0));
  if (command == "gone") {
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait(10000));
    while (find_window(title(), 0) != nullptr && Clock::now() < deadline) pause_briefly();
    return print(find_window(title(), 0) == nullptr ? "gone" : "present");
  }
  if (command == "pixels") {
    HWND window = find_window(title(), 0);
    if (window == nullptr) return print("absent");
    RECT client{};
    GetClientRect(window, &client);
    return print(std::to_string(client.right) + " " + std::to_string(client.bottom) + " " +
                 std::to_string(GetDpiForWindow(window)));
  }
  if (command == "close" || command == "hide" || command == "minimize") {
    HWND window = find_window(title(), 0);
    if (window == nullptr) return fail("no window");
    if (command == "close") PostMessageW(window, WM_CLOSE, 0, 0);
    if (command == "hide") ShowWindowAsync(window, SW_HIDE);
    if (command == "minimize") ShowWindowAsync(window, SW_MINIMIZE);
    return print("done");
  }
  if (command == "resize" && rest.size() == 3) {
    return resize(title(), std::atoi(rest[1].c_str()), std::atoi(rest[2].c_str()));
  }
  if (command == "copydata" && rest.size() == 2) {
    return copydata(identifier, std::strtoul(rest[0].c_str(), nullptr, 10), rest[1]);
  }
  if (command == "menu" && rest.size() == 1) return menu(identifier, rest[0]);
  if (command == "left-click") return left_click(identifier);
  if (command == "app-id" && rest.size() == 1) return shortcut_app_id(title());
  if (command == "icon") {
    HWND owner = shell_window(identifier);
    return print(owner != nullptr && icon_present(owner) ? "present" : "absent");
  }
  if (command == "taskbar-restart") {
    HWND owner = shell_window(identifier);
    if (owner == nullptr) return fail("no shell window");
    NOTIFYICONDATAW data = icon_data(owner);
    Shell_NotifyIconW(NIM_DELETE, &data);
    const bool dropped = !icon_present(owner);
    SendMessageTimeoutW(owner, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_NORMAL, 10000,
                        nullptr);
    return print(std::string(dropped ? "dropped" : "kept") + " " +
                 (icon_present(owner) ? "present" : "absent"));
  }
  return fail("unknown command " + command);
}

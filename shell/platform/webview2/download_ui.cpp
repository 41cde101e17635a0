/*
 * Shows a download's progress on a taskbar button and, when it ends, a dialog whose answer opens
 * the file or its folder through the shell. TaskbarProgress creates its COM object on the first
 * show() and reuses it, so COM must already be initialized on the calling thread. The dialog
 * functions keep nothing between calls and block until the user has answered.
 */
#include "shell/platform/webview2/download_ui.hpp"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cmath>
#include <filesystem>
#include <iterator>

#include "base/log.hpp"
#include "shell/platform/win32/task_dialog.hpp"

namespace dervalon::shell::webview2 {
namespace {

using win32::task_dialog_function;
using win32::TaskDialogIndirectFunction;

constexpr int open_button = 100;
constexpr int reveal_button = 101;

void open_file(const std::wstring& path) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW signals success with a value above 32; anything else is only logged, and the
  // caller is not told.
  if (result <= 32) base::log_warning("cannot open " + narrow(path));
}

// Explorer with the file selected; the folder alone where that fails.
void reveal_file(const std::wstring& path) {
  if (PIDLIST_ABSOLUTE item = ILCreateFromPathW(path.c_str())) {
    // With a count of 0, the item itself is what gets selected, inside its parent folder. The item
    // list is owned here, so it is freed before the result is tested.
    const HRESULT shown = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    ILFree(item);
    if (SUCCEEDED(shown)) return;
  }
  const std::wstring folder = std::filesystem::path(path).parent_path().wstring();
  open_file(folder);
}

}  // namespace

void TaskbarProgress::show(std::optional<double> fraction) {
  if (!m_tried) {
    // Set before the attempt, so a failed creation is not repeated on each progress report.
    m_tried = true;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(m_taskbar.put()))) ||
        !m_taskbar || FAILED(m_taskbar->HrInit())) {
      m_taskbar.reset();
    }
  }
  if (!m_taskbar) return;
  if (!fraction) {
    m_taskbar->SetProgressState(m_window, TBPF_INDETERMINATE);
    return;
  }
  m_taskbar->SetProgressState(m_window, TBPF_NORMAL);
  // The bar has 1000 steps: a fraction of 0.4567 is sent as 457 of 1000.
  m_taskbar->SetProgressValue(m_window, static_cast<ULONGLONG>(std::lround(*fraction * 1000)),
                              1000);
}

void TaskbarProgress::clear() {
  if (m_taskbar) m_taskbar->SetProgressState(m_window, TBPF_NOPROGRESS);
}

void offer_finished_file(HWND owner, const std::string& text, const std::string& path) {
  const std::wstring content = widen(text);
  const std::wstring file = widen(path);
  if (TaskDialogIndirectFunction task_dialog = task_dialog_function()) {
    const TASKDIALOG_BUTTON buttons[] = {
        {open_button, L"Aç"}, {reveal_button, L"Klasörde göster"}, {IDCANCEL, L"Kapat"}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = L"İndirme tamamlandı";
    config.pszContent = content.c_str();
    config.cButtons = static_cast<UINT>(std::size(buttons));
    config.pButtons = buttons;
    config.nDefaultButton = open_button;
    int pressed = IDCANCEL;
    // Only a failed call falls through to the message box, so the user is not asked twice.
    // IDCANCEL matches neither button and does nothing.
    if (SUCCEEDED(task_dialog(&config, &pressed, nullptr, nullptr))) {
      if (pressed == open_button) open_file(file);
      if (pressed == reveal_button) reveal_file(file);
      return;
    }
  }
  // Without the task dialog: Yes opens the file, No shows its folder.
  const std::wstring asked = content + L"\n\nEvet: Aç\nHayır: Klasörde göster";
  const int pressed =
      MessageBoxW(owner, asked.c_str(), L"İndirme tamamlandı", MB_YESNOCANCEL | MB_ICONINFORMATION);
  if (pressed == IDYES) open_file(file);
  if (pressed == IDNO) reveal_file(file);
}

void tell_download_stopped(HWND owner, const std::string& text) {
  MessageBoxW(owner, widen(text).c_str(), L"İndirme", MB_OK | MB_ICONWARNING);
}

}  // namespace dervalon::shell::webview2

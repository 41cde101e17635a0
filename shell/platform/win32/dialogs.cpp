// The page dialogs on Win32: the common item dialogs for files and folders, and a task
// dialog with Turkish buttons for confirmations. Each dialog runs from a message the
// shell posts to itself, so the caller has returned before the dialog's modal loop
// starts; the answer comes on the UI thread.

// windows.h comes before the other Win32 headers, which need its types.
// clang-format off
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shobjidl.h>
#include <shlobj.h>
#include <commctrl.h>
// clang-format on

#include <filesystem>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "shell/platform/win32/task_dialog.hpp"
#include "shell/platform/win32/win32_shell.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace dervalon::shell::win32 {
namespace {

using windows::to_utf8;
using windows::to_wide;

using PathAnswer = std::move_only_function<void(std::optional<std::string>)>;

// Holds one COM interface pointer and releases it.
template <typename Interface>
class ComHolder {
 public:
  ComHolder() = default;
  ~ComHolder() {
    if (m_pointer != nullptr) m_pointer->Release();
  }
  ComHolder(const ComHolder&) = delete;
  ComHolder& operator=(const ComHolder&) = delete;
  Interface* operator->() const { return m_pointer; }
  Interface* get() const { return m_pointer; }
  Interface** out() { return &m_pointer; }
  void** out_void() { return reinterpret_cast<void**>(&m_pointer); }

 private:
  Interface* m_pointer = nullptr;
};

// The options every picker of ours has: file-system paths only, the process's working
// folder left alone, and nothing added to the user's recent documents.
constexpr FILEOPENDIALOGOPTIONS common_options =
    FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR | FOS_DONTADDTORECENT | FOS_PATHMUSTEXIST;

// Shows `dialog` owned by `owner` and answers with the chosen path, or nothing when
// the user cancels or the path cannot be carried as UTF-8.
std::optional<std::string> show_and_read(IFileDialog* dialog, HWND owner) {
  const HRESULT shown = dialog->Show(owner);
  if (FAILED(shown)) {
    if (shown != HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
      base::log_warning("file dialog failed: " +
                        windows::system_error_text(static_cast<unsigned long>(shown)));
    }
    return std::nullopt;
  }
  ComHolder<IShellItem> item;
  if (FAILED(dialog->GetResult(item.out()))) return std::nullopt;
  wchar_t* path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) {
    return std::nullopt;
  }
  auto text = to_utf8(path);
  CoTaskMemFree(path);
  if (!text) base::log_warning("file dialog: the chosen path is not valid Unicode");
  return text;
}

// The user's home folder, where the first picker of a run opens.
std::wstring home_folder() {
  PWSTR path = nullptr;
  std::wstring home;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path))) home = path;
  CoTaskMemFree(path);
  return home;
}

// Opens `dialog` in `folder`, whatever folder the system remembers for it.
void open_in(IFileDialog* dialog, const std::wstring& folder) {
  ComHolder<IShellItem> start;
  if (!folder.empty() && SUCCEEDED(SHCreateItemFromParsingName(folder.c_str(), nullptr,
                                                               IID_IShellItem, start.out_void()))) {
    dialog->SetFolder(start.get());
  }
}

// Sets up an open dialog: our options and `extra`, the title (or `fallback_title`), the
// button "Seç", and the folder it opens in.
void set_up_open(IFileOpenDialog* dialog, FILEOPENDIALOGOPTIONS extra, const std::string& title,
                 const char* fallback_title, const std::wstring& start) {
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | common_options | extra);
  const std::wstring caption = to_wide(title.empty() ? std::string(fallback_title) : title);
  dialog->SetTitle(caption.c_str());
  dialog->SetOkButtonLabel(L"Seç");
  open_in(dialog, start);
}

// Creates an open dialog into `dialog`; false (and a line in the log) when it cannot.
bool create_open(ComHolder<IFileOpenDialog>& dialog) {
  if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IFileOpenDialog, dialog.out_void()))) {
    return true;
  }
  base::log_warning("cannot create the file dialog");
  return false;
}

std::optional<std::string> pick_open(HWND owner, bool folder, const std::string& title,
                                     const std::wstring& start) {
  ComHolder<IFileOpenDialog> dialog;
  if (!create_open(dialog)) return std::nullopt;
  set_up_open(dialog.get(), folder ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST, title,
              folder ? "Klasör seç" : "Dosya seç", start);
  return show_and_read(dialog.get(), owner);
}

// The picker for several files at once: the chosen paths in the dialog's order, or
// nothing when the user cancels or a path cannot be carried as UTF-8.
std::optional<std::vector<std::string>> pick_open_several(HWND owner, const std::string& title,
                                                          const std::wstring& start) {
  ComHolder<IFileOpenDialog> dialog;
  if (!create_open(dialog)) return std::nullopt;
  set_up_open(dialog.get(), FOS_FILEMUSTEXIST | FOS_ALLOWMULTISELECT, title, "Dosya seç", start);
  if (FAILED(dialog->Show(owner))) return std::nullopt;
  ComHolder<IShellItemArray> items;
  DWORD count = 0;
  if (FAILED(dialog->GetResults(items.out())) || FAILED(items->GetCount(&count)) || count == 0) {
    return std::nullopt;
  }
  std::vector<std::string> paths;
  for (DWORD i = 0; i < count; ++i) {
    ComHolder<IShellItem> item;
    wchar_t* path = nullptr;
    if (FAILED(items->GetItemAt(i, item.out())) ||
        FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) {
      return std::nullopt;
    }
    auto text = to_utf8(path);
    CoTaskMemFree(path);
    if (!text) {
      base::log_warning("file dialog: a chosen path is not valid Unicode");
      return std::nullopt;
    }
    paths.push_back(std::move(*text));
  }
  return paths;
}

std::optional<std::string> pick_save(HWND owner, const std::string& folder,
                                     const std::string& name) {
  ComHolder<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileSaveDialog, dialog.out_void()))) {
    base::log_warning("cannot create the save dialog");
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // The dialog asks before it lets an existing file be chosen.
  dialog->SetOptions(options | common_options | FOS_OVERWRITEPROMPT);
  dialog->SetTitle(L"Farklı kaydet");
  dialog->SetOkButtonLabel(L"Kaydet");
  const std::wstring file_name = to_wide(name);
  dialog->SetFileName(file_name.c_str());
  open_in(dialog.get(), to_wide(folder));
  return show_and_read(dialog.get(), owner);
}

// The button pressed (true for the accepting one) and, when `check` is not empty,
// whether the check box of that label under the message was ticked.
std::pair<bool, bool> ask(HWND owner, const std::string& title, const std::string& message,
                          const ConfirmButtons& labels, const std::string& check = {}) {
  const std::wstring caption = to_wide(title.empty() ? std::string("DERVALON") : title);
  const std::wstring text = to_wide(message);
  const std::wstring accept = to_wide(labels.accept);
  const std::wstring cancel = to_wide(labels.cancel);
  if (TaskDialogIndirectFunction task_dialog = task_dialog_function()) {
    const TASKDIALOG_BUTTON buttons[] = {{IDOK, accept.c_str()}, {IDCANCEL, cancel.c_str()}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = caption.c_str();
    config.pszContent = text.c_str();
    config.cButtons = static_cast<UINT>(std::size(buttons));
    config.pButtons = buttons;
    config.nDefaultButton = IDOK;
    const std::wstring check_text = to_wide(check);
    if (!check_text.empty()) config.pszVerificationText = check_text.c_str();
    int pressed = IDCANCEL;
    BOOL checked = FALSE;
    if (SUCCEEDED(task_dialog(&config, &pressed, nullptr, &checked))) {
      return {pressed == IDOK, checked != FALSE};
    }
  }
  // The plain message box has no check box: the answer is for this question only.
  return {MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONQUESTION) == IDOK,
          false};
}

}  // namespace

void Win32DialogService::pick_path(std::string_view parent_label, bool folder, std::string title,
                                   PathAnswer done) {
  m_shell.post_to_ui([this, parent = std::string(parent_label), folder, title = std::move(title),
                      done = std::move(done)]() mutable {
    // Not the program's working folder: the user's home, or where the user went last.
    const std::wstring start = m_last_folder.empty() ? home_folder() : m_last_folder;
    auto path = pick_open(m_shell.window_handle(parent), folder, title, start);
    if (path) {
      // A chosen folder is where the next picker starts; for a file, the folder it is in.
      const std::filesystem::path chosen(to_wide(*path));
      m_last_folder = folder ? chosen.wstring() : chosen.parent_path().wstring();
    }
    done(std::move(path));
  });
}

void Win32DialogService::pick_save_path(std::string_view parent_label, std::string folder,
                                        std::string name, PathAnswer done) {
  m_shell.post_to_ui([this, parent = std::string(parent_label), folder = std::move(folder),
                      name = std::move(name), done = std::move(done)]() mutable {
    done(pick_save(m_shell.window_handle(parent), folder, name));
  });
}

void Win32DialogService::confirm(std::string_view parent_label, std::string title,
                                 std::string message, ConfirmButtons buttons,
                                 std::move_only_function<void(bool)> done) {
  m_shell.post_to_ui([this, parent = std::string(parent_label), title = std::move(title),
                      message = std::move(message), buttons = std::move(buttons),
                      done = std::move(done)]() mutable {
    done(ask(m_shell.window_handle(parent), title, message, buttons).first);
  });
}

void Win32DialogService::pick_files(
    std::string_view parent_label, std::string title,
    std::move_only_function<void(std::optional<std::vector<std::string>>)> done) {
  m_shell.post_to_ui([this, parent = std::string(parent_label), title = std::move(title),
                      done = std::move(done)]() mutable {
    // Where the one-file picker would open, and it moves on the same way.
    const std::wstring start = m_last_folder.empty() ? home_folder() : m_last_folder;
    auto paths = pick_open_several(m_shell.window_handle(parent), title, start);
    if (paths)
      m_last_folder = std::filesystem::path(to_wide(paths->front())).parent_path().wstring();
    done(std::move(paths));
  });
}

void Win32DialogService::confirm_with_check(std::string_view parent_label, std::string title,
                                            std::string message, ConfirmButtons buttons,
                                            std::string check,
                                            std::move_only_function<void(bool, bool)> done) {
  m_shell.post_to_ui([this, parent = std::string(parent_label), title = std::move(title),
                      message = std::move(message), buttons = std::move(buttons),
                      check = std::move(check), done = std::move(done)]() mutable {
    const auto [accepted, checked] =
        ask(m_shell.window_handle(parent), title, message, buttons, check);
    done(accepted, checked);
  });
}

}  // namespace dervalon::shell::win32

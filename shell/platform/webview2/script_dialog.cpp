/*
 * Shows a page's script dialog modally over a window and turns the user's choice into a
 * ScriptDialogAnswer. run_script_dialog() sends a view with a text field to a dialog built from a
 * template in memory, and the others to a task dialog or, failing that, a message box. The
 * callbacks of the task dialog and the prompt enter their window in the list behind
 * open_dialogs(), which close_script_dialogs() walks to ask the dialogs over one window to close.
 */
#include "shell/platform/webview2/script_dialog.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "shell/platform/webview2/com.hpp"
#include "shell/platform/win32/task_dialog.hpp"

namespace dervalon::shell::webview2 {
namespace {

// The script dialogs open now, each with the window it is over. UI thread only.
std::vector<std::pair<HWND, HWND>>& open_dialogs() {
  // Each pair is (owner, dialog): close_script_dialogs() matches the first, forget() the second.
  static std::vector<std::pair<HWND, HWND>> open;
  return open;
}

// Does nothing for a dialog not listed. An entry must not outlive its dialog, since the system may
// give the same handle to another window later.
void forget(HWND dialog) {
  std::erase_if(open_dialogs(), [dialog](const auto& open) { return open.second == dialog; });
}

HRESULT CALLBACK task_dialog_cb(HWND dialog, UINT note, WPARAM /*w*/, LPARAM /*l*/,
                                LONG_PTR owner) {
  // The notification brings the dialog's handle; the owner comes from lpCallbackData, set in
  // run_task_dialog().
  if (note == TDN_CREATED) open_dialogs().emplace_back(reinterpret_cast<HWND>(owner), dialog);
  if (note == TDN_DESTROYED) forget(dialog);
  return S_OK;
}

ScriptDialogAnswer run_task_dialog(HWND owner, const ScriptDialogView& view) {
  const std::wstring title = widen(view.title);
  const std::wstring message = widen(view.message);
  const std::wstring stop = widen(view.stop_text);
  if (win32::TaskDialogIndirectFunction task_dialog = win32::task_dialog_function()) {
    const TASKDIALOG_BUTTON buttons[] = {{IDOK, L"Tamam"}, {IDCANCEL, L"İptal"}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    // Cancellation lets Esc and the close box end an alert too, which has no Cancel button.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = title.c_str();
    config.pszContent = message.c_str();
    // OK stands first in the array, so a count of 1 leaves out Cancel alone.
    config.cButtons = view.with_cancel ? 2 : 1;
    config.pButtons = buttons;
    config.nDefaultButton = IDOK;
    // A null text shows no check box, and `stopped` stays FALSE.
    config.pszVerificationText = view.offer_stop ? stop.c_str() : nullptr;
    config.pfCallback = task_dialog_cb;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(owner);
    int pressed = IDCANCEL;
    BOOL stopped = FALSE;
    if (SUCCEEDED(task_dialog(&config, &pressed, nullptr, &stopped))) {
      return {.accepted = pressed == IDOK, .text = {}, .stop = stopped != FALSE};
    }
  }
  // Without the task dialog: a message box, without the offer to stop.
  const UINT kind = (view.with_cancel ? MB_OKCANCEL : MB_OK) | MB_ICONINFORMATION;
  return {.accepted = MessageBoxW(owner, message.c_str(), title.c_str(), kind) == IDOK,
          .text = {},
          .stop = false};
}

// prompt(): a dialog made from a template in memory, in dialog units.
constexpr WORD message_id = 100;
constexpr WORD text_id = 101;
constexpr WORD stop_id = 102;
// Predefined window classes: in a template item the number follows 0xFFFF and takes the place of a
// class name.
constexpr WORD static_class = 0x0082;
constexpr WORD edit_class = 0x0081;
constexpr WORD button_class = 0x0080;

// Words of a dialog template: a header, then items, each on a DWORD boundary. Every
// text is set when the dialog starts.
class DialogTemplate {
 public:
  DialogTemplate(short width, short height) {
    // DS_SETFONT makes the system read the point size and font name after the title.
    const DWORD style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    add_dword(style);
    add_dword(0);
    m_words.push_back(0);  // the number of items, counted by add()
    m_words.insert(m_words.end(), {0, 0, static_cast<WORD>(width), static_cast<WORD>(height)});
    m_words.insert(m_words.end(), {0, 0, 0, 9});  // no menu, the dialog class, no title; 9 pt
    for (const wchar_t c : std::wstring_view(L"Segoe UI")) m_words.push_back(c);
    m_words.push_back(0);
  }
  void add(WORD id, WORD item_class, DWORD style, short x, short y, short width, short height) {
    // The header takes 22 words, so the first item needs no padding; with its 13 words it ends at
    // 35, and one word of padding starts the second at 36.
    if (m_words.size() % 2 != 0) m_words.push_back(0);
    add_dword(style | WS_CHILD | WS_VISIBLE);
    add_dword(0);
    m_words.insert(m_words.end(), {static_cast<WORD>(x), static_cast<WORD>(y),
                                   static_cast<WORD>(width), static_cast<WORD>(height), id, 0xFFFF,
                                   item_class, 0, 0});  // no title, no creation data
    // Index 4 is the item count: the two DWORDs before it take words 0 to 3.
    ++m_words[4];
  }
  [[nodiscard]] const DLGTEMPLATE* get() const {
    // Valid until the next add(), which may move the words.
    return reinterpret_cast<const DLGTEMPLATE*>(m_words.data());
  }

 private:
  void add_dword(DWORD value) {
    m_words.push_back(LOWORD(value));
    m_words.push_back(HIWORD(value));
  }
  std::vector<WORD> m_words;
};

struct Prompt {
  HWND owner;
  const ScriptDialogView* view;
  ScriptDialogAnswer answer;
};

INT_PTR CALLBACK prompt_cb(HWND dialog, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_INITDIALOG) {
    const auto* prompt = reinterpret_cast<Prompt*>(l);
    // Only WM_INITDIALOG carries the pointer, so it is kept for the button press.
    SetWindowLongPtrW(dialog, DWLP_USER, l);
    SetWindowTextW(dialog, widen(prompt->view->title).c_str());
    SetDlgItemTextW(dialog, message_id, widen(prompt->view->message).c_str());
    SetDlgItemTextW(dialog, text_id, widen(prompt->view->default_text).c_str());
    SetDlgItemTextW(dialog, stop_id, widen(prompt->view->stop_text).c_str());
    SetDlgItemTextW(dialog, IDOK, L"Tamam");
    SetDlgItemTextW(dialog, IDCANCEL, L"İptal");
    open_dialogs().emplace_back(prompt->owner, dialog);
    return TRUE;
  }
  const WORD id = LOWORD(w);
  // Messages that come before WM_INITDIALOG leave here, before the stored pointer is read. Esc and
  // the close box arrive as IDCANCEL.
  if (message != WM_COMMAND || (id != IDOK && id != IDCANCEL)) return FALSE;
  auto* prompt = reinterpret_cast<Prompt*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (id == IDOK) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(GetDlgItem(dialog, text_id))),
                      L'\0');
    GetDlgItemTextW(dialog, text_id, text.data(), static_cast<int>(text.size() + 1));
    prompt->answer.accepted = true;
    prompt->answer.text = narrow(text);
  }
  // Read for OK and Cancel alike; without the check box in the template this gives false.
  prompt->answer.stop = IsDlgButtonChecked(dialog, stop_id) == BST_CHECKED;
  forget(dialog);
  EndDialog(dialog, id);
  return TRUE;
}

ScriptDialogAnswer run_prompt(HWND owner, const ScriptDialogView& view) {
  // The check box ends at 88 + 12 = 100, so the buttons move down to 106; without it they take its
  // row at 88. The 21 units added for the height are a button of 14 and a margin of 7.
  const short buttons_at = view.offer_stop ? 106 : 88;
  DialogTemplate form(280, static_cast<short>(buttons_at + 21));
  form.add(message_id, static_class, SS_LEFT | SS_NOPREFIX, 7, 7, 266, 56);
  form.add(text_id, edit_class, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 68, 266, 14);
  if (view.offer_stop)
    form.add(stop_id, button_class, BS_AUTOCHECKBOX | WS_TABSTOP, 7, 88, 266, 12);
  form.add(IDOK, button_class, BS_DEFPUSHBUTTON | WS_TABSTOP, 169, buttons_at, 50, 14);
  form.add(IDCANCEL, button_class, BS_PUSHBUTTON | WS_TABSTOP, 223, buttons_at, 50, 14);
  Prompt prompt{.owner = owner, .view = &view, .answer = {}};
  // The call returns once the dialog has ended, so `prompt` can live on this stack. On failure the
  // answer stays as it began, not accepted.
  if (DialogBoxIndirectParamW(GetModuleHandleW(nullptr), form.get(), owner, prompt_cb,
                              reinterpret_cast<LPARAM>(&prompt)) == -1) {
    base::log_warning("prompt dialog not shown (error " + std::to_string(GetLastError()) + ")");
  }
  return prompt.answer;
}

}  // namespace

ScriptDialogAnswer run_script_dialog(HWND owner, const ScriptDialogView& view) {
  return view.with_text ? run_prompt(owner, view) : run_task_dialog(owner, view);
}

void close_script_dialogs(HWND owner) {
  // Posted, not sent: a dialog that closed within this loop would erase its entry from the list
  // being walked.
  for (const auto& [over, dialog] : open_dialogs()) {
    if (over == owner) PostMessageW(dialog, WM_CLOSE, 0, 0);
  }
}

}  // namespace dervalon::shell::webview2

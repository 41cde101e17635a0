// The Win32 script dialogs, on a display under Wine: the prompt's dialog takes the text
// typed into it, and the dialogs open over a window close when the way home closes them.
#include "shell/platform/webview2/script_dialog.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace dervalon::shell::webview2 {
namespace {

// What `act` is to do to the dialog once it is up, from a timer of the dialog's loop.
std::function<void(HWND dialog)>& pending_action() {
  static std::function<void(HWND)> act;
  return act;
}

BOOL CALLBACK find_dialog(HWND window, LPARAM found) {
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  if (std::wstring_view(name) != L"#32770" || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

void CALLBACK act_cb(HWND /*window*/, UINT /*message*/, UINT_PTR id, DWORD /*time*/) {
  HWND dialog = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), find_dialog, reinterpret_cast<LPARAM>(&dialog));
  if (dialog == nullptr) return;  // not up yet: the timer comes again
  KillTimer(nullptr, id);
  pending_action()(dialog);
}

// Shows the dialog and, once it is up, does `act` to it; fails the test if it never was.
ScriptDialogAnswer run_and(const ScriptDialogView& view, std::function<void(HWND)> act) {
  bool acted = false;
  pending_action() = [&acted, act = std::move(act)](HWND dialog) {
    acted = true;
    act(dialog);
  };
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, act_cb);
  const ScriptDialogAnswer answer = run_script_dialog(nullptr, view);
  KillTimer(nullptr, timer);
  EXPECT_TRUE(acted) << "the dialog was not shown";
  return answer;
}

ScriptDialogView prompt_view() {
  return {.title = "work.example sitesinin iletisi",
          .message = "Adınız?",
          .with_text = true,
          .default_text = "Ayşe",
          .with_cancel = true,
          .offer_stop = true,
          .stop_text = "Bu sayfanın başka iletişim kutusu açmasını engelle"};
}

TEST(WebView2ScriptDialog, ThePromptGivesTheTextTypedAndTheStopBox) {
  const ScriptDialogAnswer answer = run_and(prompt_view(), [](HWND dialog) {
    wchar_t shown[16] = {};
    GetDlgItemTextW(dialog, 101, shown, 16);
    EXPECT_STREQ(shown, L"Ayşe");
    SetDlgItemTextW(dialog, 101, L"Zeynep");
    CheckDlgButton(dialog, 102, BST_CHECKED);
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  EXPECT_TRUE(answer.accepted);
  EXPECT_EQ(answer.text, "Zeynep");
  EXPECT_TRUE(answer.stop);
}

TEST(WebView2ScriptDialog, TheWayHomeClosesTheDialogsAsClosed) {
  ScriptDialogView confirm = prompt_view();
  confirm.with_text = false;
  for (const ScriptDialogView& view : {prompt_view(), confirm}) {
    const ScriptDialogAnswer answer =
        run_and(view, [](HWND /*dialog*/) { close_script_dialogs(nullptr); });
    EXPECT_FALSE(answer.accepted) << view.with_text;
    EXPECT_FALSE(answer.stop);
  }
}

}  // namespace
}  // namespace dervalon::shell::webview2

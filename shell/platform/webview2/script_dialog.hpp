// A workspace page's alert(), confirm() and prompt() on Win32, as the policy describes
// them (ScriptDialogView): a task dialog whose verification check box offers to stop
// the page's dialogs, and for prompt() a small dialog of ours with a text field. Each
// is modal to the window it is shown over.
#pragma once

#include "shell/platform/webview2/sdk.hpp"
#include "shell/workspace_policy.hpp"

namespace dervalon::shell::webview2 {

// Shows the dialog over `owner` and answers once it is closed.
[[nodiscard]] ScriptDialogAnswer run_script_dialog(HWND owner, const ScriptDialogView& view);

// Closes the script dialogs open over `owner`; each answers as closed.
void close_script_dialogs(HWND owner);

}  // namespace dervalon::shell::webview2

// What a workspace page asks of the user, handed to the shared workspace policy:
// permissions, in the name of the frame that asks (the runtime gives that frame's origin
// as the request's address), and the page's alert(), confirm() and prompt(). Each
// answer may come after the event has returned: the event is held by its deferral
// until then.
#pragma once

#include "shell/platform/webview2/sdk.hpp"
#include "shell/workspace_policy.hpp"

namespace dervalon::shell::webview2 {

// The policy's kind for the runtime's; `other` for kinds the policy has no question for.
[[nodiscard]] PermissionKind permission_kind(COREWEBVIEW2_PERMISSION_KIND kind);

// PermissionRequested: the policy answers, now or once the user has.
HRESULT on_permission_requested(ICoreWebView2PermissionRequestedEventArgs* args,
                                WorkspacePolicy& policy);

// ScriptDialogOpening (the runtime's own dialogs are off): the policy shows its dialog
// and the page gets the answer.
HRESULT on_script_dialog_opening(ICoreWebView2ScriptDialogOpeningEventArgs* args,
                                 WorkspacePolicy& policy);

}  // namespace dervalon::shell::webview2

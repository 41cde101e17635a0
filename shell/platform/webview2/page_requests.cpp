/*
 * Answers permission requests and script dialogs by translating the runtime's event into the
 * policy's types and passing a callback for the reply. Both handlers follow one path: read the
 * details, take a deferral, then let the callback write the answer and complete the deferral. The
 * callback has to run for the event to finish, whether at once or later.
 */
#include "shell/platform/webview2/page_requests.hpp"

#include <string>

#include "shell/platform/webview2/com.hpp"

namespace dervalon::shell::webview2 {

PermissionKind permission_kind(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
      return PermissionKind::microphone;
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
      return PermissionKind::camera;
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION:
      return PermissionKind::location;
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
      return PermissionKind::notifications;
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
      return PermissionKind::clipboard;
    case COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS:
      return PermissionKind::multiple_downloads;
    case COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE:
      return PermissionKind::files;
    // Also catches kinds that a newer runtime may add, so an unknown number still reaches the
    // policy as a request.
    default:
      return PermissionKind::other;
  }
}

HRESULT on_permission_requested(ICoreWebView2PermissionRequestedEventArgs* args,
                                WorkspacePolicy& policy) {
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  LPWSTR uri = nullptr;
  const HRESULT read_uri = args->get_Uri(&uri);
  // Taken before any check, so the string is handled even when a later call fails.
  std::string frame = take_string(uri);
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(read_uri) || FAILED(args->get_PermissionKind(&kind)) ||
      FAILED(args->GetDeferral(deferral.put()))) {
    // No deferral is pending here, so the refusal is set directly and takes effect when the
    // handler returns.
    return args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
  }
  // The callback copies this pointer, keeping the arguments alive until the answer is written.
  const ComPtr<ICoreWebView2PermissionRequestedEventArgs> held(args);
  policy.permission({.kind = permission_kind(kind), .frame_address = std::move(frame)},
                    [held, deferral](bool allowed) {
                      held->put_State(allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                              : COREWEBVIEW2_PERMISSION_STATE_DENY);
                      // Must follow put_State: completing the deferral lets the runtime act on the
                      // state as it then stands.
                      deferral->Complete();
                    });
  return S_OK;
}

HRESULT on_script_dialog_opening(ICoreWebView2ScriptDialogOpeningEventArgs* args,
                                 WorkspacePolicy& policy) {
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
  LPWSTR uri = nullptr;
  LPWSTR message = nullptr;
  LPWSTR default_text = nullptr;
  // The three reads all run before any result is tested, so each string is taken over whichever of
  // them failed.
  const HRESULT read_uri = args->get_Uri(&uri);
  const HRESULT read_message = args->get_Message(&message);
  const HRESULT read_text = args->get_DefaultText(&default_text);
  ScriptDialog dialog{.kind = ScriptDialog::Kind::alert,
                      .frame_address = take_string(uri),
                      .message = take_string(message),
                      .default_text = take_string(default_text)};
  ComPtr<ICoreWebView2Deferral> deferral;
  // Without its details or a deferral the dialog is answered as closed: not accepted.
  if (FAILED(read_uri) || FAILED(read_message) || FAILED(read_text) ||
      FAILED(args->get_Kind(&kind)) || FAILED(args->GetDeferral(deferral.put()))) {
    return S_OK;
  }
  switch (kind) {
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM:
      dialog.kind = ScriptDialog::Kind::confirm;
      break;
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT:
      dialog.kind = ScriptDialog::Kind::prompt;
      break;
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD:
      dialog.kind = ScriptDialog::Kind::before_unload;
      break;
    // An alert, or a kind not listed, keeps the alert kind set above.
    default:
      break;
  }
  const ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs> held(args);
  // Copied into a flag because dialog is a local and may be gone when the answer comes.
  const bool prompt = dialog.kind == ScriptDialog::Kind::prompt;
  policy.script_dialog(dialog, [held, deferral, prompt](ScriptDialogAnswer answer) {
    if (answer.accepted) {
      // Only a prompt returns text, and it must be set before the deferral completes. Without
      // Accept, completing it tells the page the dialog was cancelled.
      if (prompt) held->put_ResultText(widen(answer.text).c_str());
      held->Accept();
    }
    deferral->Complete();
  });
  return S_OK;
}

}  // namespace dervalon::shell::webview2

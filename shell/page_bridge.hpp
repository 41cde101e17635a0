// Carries page calls from the vault window's page to the program: checks the
// invocation key, applies the permission rules and hands permitted calls to the
// command dispatcher or to the shell's own page operations.
//
// Only windows that show the built-in pages get a channel to the host. A window
// that shows a remote address has none: its page gets denied_bridge_script(),
// which refuses every call inside the page, and no message from it can reach
// this bridge.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "commands/app_handle.hpp"
#include "commands/dispatcher.hpp"
#include "commands/worker.hpp"
#include "shell/pages/permissions.hpp"
#include "shell/webview_shell.hpp"

namespace dervalon::shell {

// Where a call comes from: the window's label and the kind of page it was
// created to show. The backend knows both from the window and web context the
// message arrived in; neither is read from the page's current address.
struct CallerPage {
  std::string window_label;
  pages::PageKind page = pages::PageKind::local;
};

// The largest message a page may post. Vault calls carry paths and passphrases,
// so this is generous; a larger message is dropped before anything reads it.
inline constexpr std::size_t max_page_message_bytes = std::size_t{1} << 20;

// The event that carries an import's or export's progress to the page that asked,
// with the detail {"command":…, "done":bytes, "total":bytes} as JSON text.
inline constexpr std::string_view progress_event = "dervalon-progress";

// The event that tells the page which asked for a vault command of a decrypted
// file an earlier, interrupted export left in a folder that cannot be reached
// now; its detail is the sentence to show, as a JSON string.
inline constexpr std::string_view leftover_event = "dervalon-leftover";

class PageBridge {
 public:
  // `key` is this run's invocation key, handed only to the top frames of the
  // windows that show built-in pages. Host commands other than the window
  // commands run on a worker thread of the bridge's own, one at a time in the
  // order they arrive; their replies and progress come back on the UI thread
  // through `shell`. Destroying the bridge cancels the import or export under
  // way and waits for it to end.
  PageBridge(WebViewShell& shell, commands::AppHandle& app, std::string key);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  [[nodiscard]] const std::string& key() const { return m_key; }

  // Handles one message posted by a page: the key, a line break, then the call
  // as JSON, {"name":…, "args":{…}}. The size and the key are checked before the
  // JSON is parsed. A message that is too large, has the wrong key or is not of
  // that form is ignored: it gets no reply, nothing runs, and a line goes to
  // standard error. Returns whether the message was taken; `reply` is then
  // answered exactly once.
  bool handle(std::string_view message, const CallerPage& caller, commands::ReplyChannel reply);

  // Whether an import or export is queued or running (UI thread).
  [[nodiscard]] bool long_command_running() const;
  // Cancels every import or export queued or running; each ends at its next step,
  // leaving nothing behind.
  void cancel_commands() { m_worker.cancel(); }

  // Calls `done` once on the UI thread when no import or export is queued or running
  // any more: at once when none is, else after the last one's reply.
  void when_long_commands_done(std::move_only_function<void()> done);

  // Tells the bridge that the window `label` is gone: the import or export it
  // started is cancelled.
  void window_closed(std::string_view label);

 private:
  void run_host_command(std::string name, const rapidjson::Value& args, const CallerPage& caller,
                        commands::ReplyChannel reply);
  void run_shell_operation(pages::ShellOperation operation, const rapidjson::Value& args,
                           const CallerPage& caller, commands::ReplyChannel reply);

  WebViewShell& m_shell;
  commands::AppHandle& m_app;
  std::string m_key;
  // How many cancellable commands each window has queued or running (UI thread).
  std::map<std::string, int, std::less<>> m_cancellable_by_window;
  std::vector<std::move_only_function<void()>> m_when_done;
  commands::CommandWorker m_worker;  // last: it stops before the members it uses go
};

// The page's side of the bridge in the windows that show built-in pages is the
// script of bridge_relay.hpp; each backend gives it its channel to the host
// (relay_script.hpp in the backend's folder).

// The page-side script for windows that show a remote address: the same
// window.__DERVALON_INVOKE__ as the built-in pages get, which rejects every
// call with the ACL text inside the page. Nothing is sent to the host.
[[nodiscard]] std::string denied_bridge_script();

// A reply as the page-side script reads it: "1" or "0" and the JSON value.
[[nodiscard]] std::string encode_reply(const commands::Reply& reply);

}  // namespace dervalon::shell

// Carries page calls from the web view to the program: checks the caller, applies
// the permission rules and hands permitted calls to the command dispatcher or to
// the shell's own page operations.
#pragma once

#include <string>
#include <string_view>

#include "commands/app_handle.hpp"
#include "commands/dispatcher.hpp"
#include "shell/webview_shell.hpp"

namespace dervalon::shell {

// Where a call comes from: the window's label and the page's current address.
struct CallerPage {
  std::string window_label;
  std::string uri;
};

class PageBridge {
 public:
  // `key` is this run's invocation key, handed only to the top frames the shell
  // initialises.
  PageBridge(WebViewShell& shell, commands::AppHandle& app, std::string key);

  [[nodiscard]] const std::string& key() const { return m_key; }

  // Handles one message posted by a page: {"key":…, "name":…, "args":{…}}. A
  // message without the right key, or that is not of that form, is ignored: it
  // gets no reply, nothing runs, and a line goes to standard error. Returns
  // whether the message was taken; `reply` is then answered exactly once.
  bool handle(std::string_view message, const CallerPage& caller, commands::ReplyChannel reply);

 private:
  void run_shell_operation(int operation, const rapidjson::Value& args, const CallerPage& caller,
                           std::string_view name, commands::ReplyChannel reply);

  WebViewShell& m_shell;
  commands::AppHandle& m_app;
  std::string m_key;
};

// The page-side script, injected into the top frame of every page: defines
// window.__DERVALON_INVOKE__(name, args), which returns a promise of the reply.
[[nodiscard]] std::string bridge_script(std::string_view key);

// The link interception script: opens target="_blank" (or Ctrl/Shift) clicks on
// http, https, mailto and tel links with the system's default handler.
[[nodiscard]] std::string link_interception_script();

// A reply as the page-side script reads it: "1" or "0" and the JSON value.
[[nodiscard]] std::string encode_reply(const commands::Reply& reply);

}  // namespace dervalon::shell

// The vault view's channel to the page bridge over WebView2's web messages.
//
// The relay script on the page's side is in relay_script.hpp.
//
// Messages, each a string:
//   page to host:  "{id}\n{key}\n{call JSON}"   id: 1 to 15 decimal digits
//   host to page:  "reply\n{id}\n{encoded reply}"  and  "event\n{name}\n{detail}"
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "shell/platform/webview2/relay_script.hpp"
#include "shell/platform/webview2/sdk.hpp"

namespace dervalon::shell::webview2 {

// A page message that passed the channel's checks.
struct PageMessage {
  std::string id;    // the page's call number, echoed in the reply
  std::string call;  // "{key}\n{call JSON}", for PageBridge::handle
};

// Reads a WebMessageReceived event of the vault's top-level view. Accepts only
// a string message from a document on the private page origin, reads at most
// the size limit of it (a longer message is dropped unread), and splits off the
// call number. The key and the call are left to the page bridge, which checks
// the key before it parses anything.
[[nodiscard]] std::optional<PageMessage> read_page_message(
    ICoreWebView2WebMessageReceivedEventArgs* args);

// The page bridge as the channel sees it: PageBridge::handle for the calling window.
using CallHandler = std::function<bool(std::string_view call, commands::ReplyChannel reply)>;
// Posts a string message to the view's top-level document.
using Poster = std::function<void(const std::string& message)>;

// Hands an accepted message to the bridge; its reply goes back to the page
// through `post`, tagged with the call number.
void deliver(const PageMessage& message, const CallHandler& handle, Poster post);

}  // namespace dervalon::shell::webview2

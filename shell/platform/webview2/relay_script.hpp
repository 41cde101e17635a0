// The vault view's side of the page bridge on WebView2, as script text. Plain
// C++ with no Windows header, so that its behaviour can be checked under a
// JavaScript engine on any build machine.
//
// WebView2 runs every added script in the page's own world, so the channel that
// this backend gives the shared bridge script (shell/bridge_relay.hpp) is built
// to give the page nothing it could misuse: it takes the message port for
// itself (postMessage and the message listener are captured, and
// window.chrome.webview is removed from the page's reach) and keeps the key in
// its closure.
//
// Messages, each a string:
//   page to host:  "{id}\n{key}\n{call JSON}"   id: 1 to 15 decimal digits
//   host to page:  "reply\n{id}\n{encoded reply}"  and  "event\n{name}\n{detail}"
#pragma once

#include <string>
#include <string_view>

namespace dervalon::shell::webview2 {

// The message that dispatches the DOM event `name` with `detail` on the page.
[[nodiscard]] std::string page_event_message(std::string_view name, std::string_view detail);

// The script added to the vault's view before its document loads: the shared
// bridge script with the web-message channel.
[[nodiscard]] std::string bridge_relay_script(std::string_view key);

// The script added to the workspace's view before each document loads: the
// page's print() opens the print dialog only while the user's last click or key
// press is fresh (the engine's transient activation, five seconds), as on
// Linux; the engine itself lets a page print whenever it likes. The activation
// getter and Reflect.apply are taken before any page script runs, and print is
// fixed on the window, so that a page cannot swap them back.
[[nodiscard]] std::string print_guard_script();

}  // namespace dervalon::shell::webview2

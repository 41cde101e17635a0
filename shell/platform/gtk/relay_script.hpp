// The vault window's side of the page bridge on WebKitGTK, as script text.
// Plain C++ with no GTK or WebKit header, so that its behaviour can be checked
// under a JavaScript engine on any build machine.
//
// WebKitGTK gives the bridge a script world of its own, bridge_script_world,
// whose globals page scripts cannot reach: only that world has the message
// handler, and only its script holds the key. The page's world runs the shared
// bridge script (shell/bridge_relay.hpp), whose channel to the bridge's world
// is a pair of events on the document, each with a string detail:
//   page to bridge world:  "dervalon-call"   "{id}\n{call JSON}"
//   bridge world to page:  "dervalon-reply"  "{id}\n{encoded reply}"
// The bridge's world posts "{key}\n{call JSON}" to the message handler, whose
// promise holds the encoded reply; a call the host ignores gets none. Host
// events are dispatched on the document from the bridge's world.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dervalon::shell::gtk {

inline constexpr std::string_view bridge_script_world = "dervalon-bridge";
inline constexpr std::string_view message_handler_name = "dervalon";

// The bridge script for the page's own world: the shared script with the
// document-event channel. It holds no key, only the length of the one the
// bridge's world puts before each call.
[[nodiscard]] std::string bridge_page_script(std::size_t key_bytes);

// The script for the bridge's world. It takes calls from the page's world, in
// the top frame of a document on the private origin only; drops any that is
// larger than the host takes, before it leaves the page; posts the rest with
// the key in front and hands the reply back.
[[nodiscard]] std::string bridge_world_script(std::string_view key);

}  // namespace dervalon::shell::gtk

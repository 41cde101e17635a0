// The vault page's side of the page bridge, written once for every engine: the
// script that gives the page window.__DERVALON_INVOKE__(name, args), which
// returns a promise of the reply, and carries each call to the host over a
// channel that the backend supplies. Plain C++ with no platform header, so that
// its behaviour can be checked under a JavaScript engine on any build machine.
//
// Each backend adds the script so that it runs before any script of a document.
// The script then
//  - does its work only in the top frame of a document on the private origin;
//  - takes everything it uses before a page script can replace it, so that a
//    page that swaps a global or a prototype member neither breaks a call nor
//    reaches the channel;
//  - offers the page window.__DERVALON_INVOKE__ alone, fixed on the window;
//  - measures each call as the host does, in UTF-8 bytes, and rejects a call
//    over the limit at once with "Command {name} too large" (the wording of the
//    host's other refusals); such a call never leaves the page;
//  - reads replies as JSON data, never as code.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "shell/page_bridge.hpp"

namespace dervalon::shell {

// The largest call, in UTF-8 bytes, that the host takes from a page with a key
// of `key_bytes`: the bridge reads "{key}\n{call}" and takes at most
// max_page_message_bytes of it.
[[nodiscard]] constexpr std::size_t bridge_call_limit(std::size_t key_bytes) {
  return max_page_message_bytes - key_bytes - 1;
}

// The bridge script with a backend's channel. `channel` is the text of a
// JavaScript function
//   (answer, raise) => send
// that the script calls once while it starts, before any page script runs. It
// sets up the engine's way to the host, keeps what the page must not reach (a
// key, a port) in its own closure, and returns send(id, call), which hands on
// one call: its number, a decimal string, and its text, {"name":…,"args":…}.
// It calls answer(id, reply) with each reply, "1" or "0" followed by the JSON
// value, and raise(name, detail) to dispatch a host event on the document.
// When the engine offers it no way to the host it returns undefined, and the
// page gets no __DERVALON_INVOKE__. The channel may use the script's own copies
// of the built-ins, taken before any page script ran: apply (Reflect.apply),
// doc (the document), listen and dispatch (EventTarget.prototype's
// addEventListener and dispatchEvent), CustomEventType, indexOf and slice
// (String.prototype's), and defineProperty (Object's).
// `key_bytes` is the length of the key the channel puts before each call.
[[nodiscard]] std::string bridge_relay_script(std::string_view channel, std::size_t key_bytes);

// A statement that returns from the enclosing function unless it runs in the
// top frame of a document on the private origin; for scripts that carry calls.
[[nodiscard]] std::string private_top_frame_only();

// The text of a JavaScript expression whose value is a function
// (text, most) => whether text takes at most `most` bytes in UTF-8. A call holds
// no unpaired surrogate (JSON.stringify writes one as an escape); one would count
// as three bytes, the most any conversion makes of it. The built-ins it needs
// are taken where the expression is evaluated.
[[nodiscard]] std::string utf8_fits_function();

}  // namespace dervalon::shell

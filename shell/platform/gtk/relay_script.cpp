#include "shell/platform/gtk/relay_script.hpp"

#include "shell/bridge_relay.hpp"

namespace dervalon::shell::gtk {

std::string bridge_page_script(std::size_t key_bytes) {
  // The detail getter is taken here, before any page script runs, like the
  // shared script's built-ins.
  constexpr std::string_view channel = R"JS((answer) => {
    const detailOf = Object.getOwnPropertyDescriptor(CustomEventType.prototype, "detail").get;
    apply(listen, doc, ["dervalon-reply", (event) => {
      const detail = apply(detailOf, event, []);
      if (typeof detail !== "string") return;
      const cut = apply(indexOf, detail, ["\n"]);
      if (cut < 0) return;
      answer(apply(slice, detail, [0, cut]), apply(slice, detail, [cut + 1]));
    }]);
    return (id, call) => {
      apply(dispatch, doc, [new CustomEventType("dervalon-call", {detail: id + "\n" + call})]);
    };
  })JS";
  return bridge_relay_script(channel, key_bytes);
}

std::string bridge_world_script(std::string_view key) {
  // Page scripts cannot reach this world's globals, so it may use them as they
  // are. A call from __DERVALON_INVOKE__ is never over the limit here: the page's
  // script rejected it already. One dispatched another way is dropped.
  return R"JS((() => {
  "use strict";
  )JS" + private_top_frame_only() +
         R"JS(
  const key = ")JS" +
         std::string(key) + R"JS(";
  const limit = )JS" +
         std::to_string(bridge_call_limit(key.size())) + R"JS(;
  const fits = )JS" +
         utf8_fits_function() + R"JS(;
  const handler = window.webkit.messageHandlers.)JS" +
         std::string(message_handler_name) + R"JS(;
  const answer = (id, reply) => document.dispatchEvent(
      new CustomEvent("dervalon-reply", {detail: id + "\n" + reply}));
  document.addEventListener("dervalon-call", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const cut = detail.indexOf("\n");
    if (cut < 0) return;
    const call = detail.slice(cut + 1);
    if (!fits(call, limit)) return;
    const id = detail.slice(0, cut);
    handler.postMessage(key + "\n" + call).then((reply) => {
      // A call the host ignores gets no answer.
      if (typeof reply === "string" && reply.length > 0) answer(id, reply);
    }, (error) => answer(id, "0" + JSON.stringify(String(error))));
  });
})();)JS";
}

}  // namespace dervalon::shell::gtk

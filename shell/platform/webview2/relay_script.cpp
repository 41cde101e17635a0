#include "shell/platform/webview2/relay_script.hpp"

#include "shell/page_bridge.hpp"
#include "shell/pages/permissions.hpp"

namespace dervalon::shell::webview2 {

std::string page_event_message(std::string_view name, std::string_view detail) {
  return "event\n" + std::string(name) + "\n" + std::string(detail);
}

std::string bridge_relay_script(std::string_view key) {
  // Runs first in every document of the view, and does its work only in the top
  // frame of a document on the private origin. Everything it uses is taken
  // before any page script runs, so a page that replaces a global or a
  // prototype member cannot reach the key or the port. Replies are parsed as
  // JSON data, never evaluated.
  return R"JS((() => {
  "use strict";
  if (window !== window.top || location.origin !== ")JS" +
         std::string(pages::page_origin) + R"JS(") return;
  const chromeObject = window.chrome;
  const port = chromeObject && chromeObject.webview;
  if (!port) return;
  const apply = Reflect.apply;
  const post = port.postMessage;
  const listen = port.addEventListener;
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const CustomEventType = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const toText = String;
  const indexOf = String.prototype.indexOf;
  const slice = String.prototype.slice;
  const PromiseType = Promise;
  const MapType = Map;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapDelete = Map.prototype.delete;
  const key = ")JS" +
         std::string(key) + R"JS(";
  const limit = )JS" +
         std::to_string(max_page_message_bytes - key.size() - 1) + R"JS(;
  const pending = new MapType();
  let next = 0;
  apply(listen, port, ["message", (event) => {
    const data = event.data;
    if (typeof data !== "string") return;
    const first = apply(indexOf, data, ["\n"]);
    const second = first < 0 ? -1 : apply(indexOf, data, ["\n", first + 1]);
    if (second < 0) return;
    const kind = apply(slice, data, [0, first]);
    const name = apply(slice, data, [first + 1, second]);
    const rest = apply(slice, data, [second + 1]);
    if (kind === "event") {
      apply(dispatch, doc, [new CustomEventType(name, {detail: rest})]);
      return;
    }
    const settle = apply(mapGet, pending, [name]);
    if (kind !== "reply" || settle === undefined) return;
    apply(mapDelete, pending, [name]);
    settle(rest[0] === "1", parse(apply(slice, rest, [1])));
  }]);
  // The page gets no raw port: it could post nothing the host would take
  // without the key, but it has no use for one either.
  try { delete chromeObject.webview; } catch (error) {}
  if (chromeObject.webview !== undefined) {
    try {
      Object.defineProperty(chromeObject, "webview", {value: undefined, writable: false,
                                                      configurable: false});
    } catch (error) {}
  }
  const invoke = (name, args) => new PromiseType((resolve, reject) => {
    const argsText = stringify(args === undefined ? {} : args);
    const call = '{"name":' + stringify(toText(name)) + ',"args":' +
        (typeof argsText === "string" ? argsText : "{}") + "}";
    if (call.length > limit) {
      reject("Command " + toText(name) + " too large");
      return;
    }
    const id = "" + ++next;
    apply(mapSet, pending, [id, (ok, value) => (ok ? resolve(value) : reject(value))]);
    apply(post, port, [id + "\n" + key + "\n" + call]);
  });
  Object.defineProperty(window, "__DERVALON_INVOKE__", {
    value: invoke, writable: false, configurable: false, enumerable: false,
  });
})();)JS";
}

std::string print_guard_script() {
  return R"js((() => {
  const activation = window.navigator && window.navigator.userActivation;
  const original = window.print;
  if (!activation || typeof original !== "function") return;
  const state = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(activation), "isActive");
  if (!state || typeof state.get !== "function") return;
  const isActive = state.get;
  const apply = Reflect.apply;
  const guarded = function print() {
    if (apply(isActive, activation, [])) apply(original, window, []);
  };
  Object.defineProperty(window, "print", {
    value: guarded, writable: false, enumerable: true, configurable: false,
  });
})();
)js";
}

}  // namespace dervalon::shell::webview2

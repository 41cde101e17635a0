#include "shell/platform/webview2/relay_script.hpp"

#include "shell/bridge_relay.hpp"

namespace dervalon::shell::webview2 {

std::string page_event_message(std::string_view name, std::string_view detail) {
  return "event\n" + std::string(name) + "\n" + std::string(detail);
}

std::string bridge_relay_script(std::string_view key) {
  // The port's two methods are taken before any page script runs; then the port
  // is taken off window.chrome, so the page has no raw way to the host (it could
  // post nothing the host would take without the key, but has no use for one).
  const std::string channel = R"JS((answer, raise) => {
    const chromeObject = window.chrome;
    const port = chromeObject && chromeObject.webview;
    if (!port) return undefined;
    const post = port.postMessage;
    const key = ")JS" + std::string(key) +
                              R"JS(";
    apply(port.addEventListener, port, ["message", (event) => {
      const data = event.data;
      if (typeof data !== "string") return;
      const first = apply(indexOf, data, ["\n"]);
      const second = first < 0 ? -1 : apply(indexOf, data, ["\n", first + 1]);
      if (second < 0) return;
      const kind = apply(slice, data, [0, first]);
      const name = apply(slice, data, [first + 1, second]);
      const rest = apply(slice, data, [second + 1]);
      if (kind === "event") raise(name, rest);
      if (kind === "reply") answer(name, rest);
    }]);
    try { delete chromeObject.webview; } catch (error) {}
    if (chromeObject.webview !== undefined) {
      try {
        defineProperty(chromeObject, "webview", {value: undefined, writable: false,
                                                 configurable: false});
      } catch (error) {}
    }
    return (id, call) => {
      apply(post, port, [id + "\n" + key + "\n" + call]);
    };
  })JS";
  return shell::bridge_relay_script(channel, key.size());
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

#include "shell/platform/webview2/bridge_channel.hpp"

#include <cwchar>

#include "base/log.hpp"
#include "shell/page_bridge.hpp"
#include "shell/pages/permissions.hpp"
#include "shell/platform/webview2/com.hpp"

namespace dervalon::shell::webview2 {
namespace {

constexpr std::size_t max_id_digits = 15;
// UTF-16 units read of a message at most: the bridge's byte limit and the call
// number. A UTF-8 text never has fewer bytes than its UTF-16 units.
constexpr std::size_t max_message_units = max_page_message_bytes + max_id_digits + 1;

void drop(std::string_view why) { base::log_warning("page message dropped: " + std::string(why)); }

// Frees a string the runtime handed over, whatever path the reader takes.
struct TaskString {
  LPWSTR text = nullptr;
  ~TaskString() { CoTaskMemFree(text); }
};

}  // namespace

std::optional<PageMessage> read_page_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  const HRESULT got_source = args->get_Source(&source);
  const std::string origin = take_string(source);
  if (FAILED(got_source) || !pages::is_local_page_uri(origin)) {
    drop("not from the private page origin");
    return std::nullopt;
  }
  TaskString text;
  if (FAILED(args->TryGetWebMessageAsString(&text.text)) || text.text == nullptr) {
    drop("not a string");
    return std::nullopt;
  }
  const std::size_t units = wcsnlen(text.text, max_message_units + 1);
  if (units > max_message_units) {
    drop("too large");
    return std::nullopt;
  }
  const std::wstring_view wide(text.text, units);
  const std::size_t cut = wide.find(L'\n');
  if (cut == 0 || cut == std::wstring_view::npos || cut > max_id_digits) {
    drop("no call number");
    return std::nullopt;
  }
  PageMessage message;
  for (const wchar_t c : wide.substr(0, cut)) {
    if (c < L'0' || c > L'9') {
      drop("no call number");
      return std::nullopt;
    }
    message.id.push_back(static_cast<char>(c));
  }
  message.call = narrow(wide.substr(cut + 1));
  return message;
}

void deliver(const PageMessage& message, const CallHandler& handle, Poster post) {
  handle(message.call, [id = message.id, post = std::move(post)](commands::Reply reply) {
    post("reply\n" + id + "\n" + encode_reply(reply));
  });
}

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

}  // namespace dervalon::shell::webview2

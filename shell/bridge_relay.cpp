/*
 * Builds JavaScript text that turns a page's call into a promise and pairs it with the host's
 * reply. The script first leaves a document that fails the origin check, then copies the
 * built-ins, runs the backend's channel, and last defines the function the page calls. Calls and
 * replies meet in one map, keyed by call number.
 */
#include "shell/bridge_relay.hpp"

#include "shell/pages/permissions.hpp"

namespace dervalon::shell {

std::string private_top_frame_only() {
  // The text holds a bare return, so it must stand inside a function body; the origin goes between
  // the quotes unescaped.
  return "if (window !== window.top || location.origin !== \"" + std::string(pages::page_origin) +
         "\") return;";
}

// With a limit of 10, 11 units fail and 3 units pass (9 bytes at worst) without the loop; four "€"
// are counted as 3, 6, 9, 12 and fail.
std::string utf8_fits_function() {
  // Every UTF-16 unit takes one to three bytes, a surrogate pair four, so most
  // texts are decided by their length alone; the rest are counted, stopping as
  // soon as the count passes `most`.
  return R"JS(((apply, codeAt) => (text, most) => {
    const units = text.length;
    if (units > most) return false;
    if (units * 3 <= most) return true;
    let bytes = 0;
    for (let i = 0; i < units && bytes <= most; i++) {
      const unit = apply(codeAt, text, [i]);
      if (unit < 0x80) {
        bytes += 1;
      } else if (unit < 0x800) {
        bytes += 2;
      } else if (unit >= 0xd800 && unit < 0xdc00 && i + 1 < units) {
        const next = apply(codeAt, text, [i + 1]);
        const paired = next >= 0xdc00 && next < 0xe000;
        bytes += paired ? 4 : 3;
        if (paired) i++;
      } else {
        bytes += 3;
      }
    }
    return bytes <= most;
  })(Reflect.apply, String.prototype.charCodeAt))JS";
}

// A reply must bring its call number back as a string, or it is dropped. The entry leaves the map
// before the promise settles, so a second reply to the same number does nothing. The reply 1[5]
// resolves with [5]; 0"no" rejects with "no". The key must be shorter than max_page_message_bytes,
// as the limit is an unsigned subtraction.
std::string bridge_relay_script(std::string_view channel, std::size_t key_bytes) {
  // The channel is spliced in after the constants it may use, because a const cannot be read
  // before its declaration has run.
  return R"JS((() => {
  "use strict";
  )JS" + private_top_frame_only() +
         R"JS(
  const apply = Reflect.apply;
  const doc = document;
  const listen = EventTarget.prototype.addEventListener;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const CustomEventType = CustomEvent;
  const defineProperty = Object.defineProperty;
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
  const fits = )JS" +
         utf8_fits_function() + R"JS(;
  const limit = )JS" +
         std::to_string(bridge_call_limit(key_bytes)) + R"JS(;
  const pending = new MapType();
  let next = 0;
  const answer = (id, reply) => {
    if (typeof id !== "string" || typeof reply !== "string") return;
    const settle = apply(mapGet, pending, [id]);
    if (settle === undefined) return;
    apply(mapDelete, pending, [id]);
    settle(reply[0] === "1", parse(apply(slice, reply, [1])));
  };
  const raise = (name, detail) => {
    apply(dispatch, doc, [new CustomEventType(name, {detail})]);
  };
  const send = ()JS" +
         std::string(channel) + R"JS()(answer, raise);
  if (typeof send !== "function") return;
  const invoke = (name, args) => new PromiseType((resolve, reject) => {
    const argsText = stringify(args === undefined ? {} : args);
    const call = '{"name":' + stringify(toText(name)) + ',"args":' +
        (typeof argsText === "string" ? argsText : "{}") + "}";
    if (!fits(call, limit)) {
      reject("Command " + toText(name) + " too large");
      return;
    }
    const id = "" + ++next;
    apply(mapSet, pending, [id, (ok, value) => (ok ? resolve(value) : reject(value))]);
    send(id, call);
  });
  defineProperty(window, "__DERVALON_INVOKE__", {
    value: invoke, writable: false, configurable: false, enumerable: false,
  });
})();)JS";
}

}  // namespace dervalon::shell

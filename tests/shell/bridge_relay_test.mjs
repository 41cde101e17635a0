// Runs the vault page's bridge script with each backend's channel in JavaScript
// contexts that play the engine (the page's world and, on WebKitGTK, the
// bridge's own world, sharing one document) and a host that reads what reaches
// it as the real one does; then plays hostile pages against it. One table of
// channels, one set of checks. Usage:
//   node bridge_relay_test.mjs PRINT_BRIDGE_SCRIPTS
import { execFileSync } from "node:child_process";
import vm from "node:vm";
import assert from "node:assert/strict";

const print = (...args) => execFileSync(process.argv[2], args, { encoding: "utf8" });
const key = "k3y0123456789abcdef";
// The host takes "{key}\n{call}" of at most this many UTF-8 bytes.
const maxMessageBytes = Number(print("max-message-bytes"));
const utf8Bytes = (text) => Buffer.byteLength(text, "utf8");
const scripts = {
  webview2: print("webview2", key),
  webkitPage: print("webkit-page", key),
  webkitWorld: print("webkit-world", key),
};

// A document that several script worlds share. Each world reaches it through
// classes of its own (EventTarget, CustomEvent), made in the world before any
// script runs, as an engine's worlds do: a page that replaces a prototype
// member changes nothing in another world, nor what the engine does. A listener
// gets an event made in its own world.
function makeDocument() {
  const listeners = [];
  const events = new WeakMap();
  return {
    listen: (type, listener, make) => listeners.push({ type, listener, make }),
    dispatch: (event) => {
      const { type, detail } = events.get(event);
      for (const l of [...listeners]) if (l.type === type) l.listener(l.make(type, detail));
    },
    init: (event, type, detail) => events.set(event, { type, detail }),
    read: (event) => events.get(event),
  };
}

const worldClasses = `((dom) => {
  const toText = String;
  class Event {
    constructor(type) { dom.init(this, toText(type), null); }
    get type() { return dom.read(this).type; }
  }
  class CustomEvent extends Event {
    constructor(type, init) {
      super(type);
      dom.init(this, toText(type), init === undefined ? null : init.detail);
    }
    get detail() { return dom.read(this).detail; }
  }
  const make = (type, detail) => new CustomEvent(type, { detail });
  class EventTarget {
    addEventListener(type, listener) { dom.listen(toText(type), listener, make); }
    dispatchEvent(event) { dom.dispatch(event); return true; }
  }
  return { Event, CustomEvent, EventTarget, document: new EventTarget() };
})`;

// A script world with intrinsics of its own: a window at `origin`, the top
// frame or not, with `globals` beside the document.
function makeWorld(dom, { origin, top }, globals = {}) {
  const sandbox = { location: { origin }, ...globals };
  const context = vm.createContext(sandbox);
  Object.assign(sandbox, vm.runInContext(worldClasses, context)(dom));
  sandbox.window = sandbox;
  sandbox.top = top ? sandbox : {};
  return { sandbox, run: (code) => vm.runInContext(code, context) };
}

// The backends. Each opens a vault page on its engine and offers the same
// handles on it: `page` (the page's world), `received` (each message that
// reached the host, as the bridge reads it: "{key}\n{call}"), answer(i, reply)
// for the host's reply to the i-th, event(name, detail) for a host event,
// `garbage()` for malformed traffic on the channel's way back, `direct(id,
// call)` for a call handed to the channel past __DERVALON_INVOKE__ where the
// page can do that, and `untouched()` for what the script must leave alone
// where it does not run.
const channels = [
  {
    name: "WebView2",
    open(where) {
      const dom = makeDocument();
      const received = [];
      const ids = [];
      const listeners = [];
      const port = {
        postMessage(message) {
          // The host's reader: a call number, a line break, then the bridge's message.
          const match = /^(\d{1,15})\n/.exec(message);
          assert.ok(match, `no call number: ${message.slice(0, 40)}`);
          ids.push(match[1]);
          received.push(message.slice(match[0].length));
        },
        addEventListener(type, listener) { if (type === "message") listeners.push(listener); },
      };
      const page = makeWorld(dom, where, { chrome: { webview: port } });
      page.run(scripts.webview2);
      const hostSays = (data) => { for (const l of listeners) l({ data }); };
      return {
        page,
        received,
        answer: (i, reply) => hostSays(`reply\n${ids[i]}\n${reply}`),
        event: (name, detail) => hostSays(`event\n${name}\n${detail}`),
        garbage: () => {
          for (const data of ["reply\n9\n1true", "reply\n1", "nonsense", 42, "other\n1\n1true"]) {
            hostSays(data);
          }
        },
        direct: null,
        untouched: () => assert.equal(page.run("window.chrome.webview"), port),
        keptFromPage: () => {
          assert.equal(page.run("window.chrome.webview"), undefined);
        },
      };
    },
  },
  {
    name: "WebKitGTK",
    open(where) {
      const dom = makeDocument();
      const received = [];
      const settle = [];
      const handler = {
        postMessage(message) {
          received.push(message);
          return new Promise((resolve) => settle.push(resolve));
        },
      };
      const world = makeWorld(dom, where, { webkit: { messageHandlers: { dervalon: handler } } });
      const page = makeWorld(dom, where);
      world.run(scripts.webkitWorld);
      page.run(scripts.webkitPage);
      // GtkShell::send_page_event: the event, dispatched from the bridge's world.
      const fromWorld = (name, detail) =>
        world.run(`document.dispatchEvent(new CustomEvent(${JSON.stringify(name)},` +
                  ` {detail: ${JSON.stringify(detail)}}))`);
      return {
        page,
        received,
        answer: (i, reply) => settle[i](reply),
        event: fromWorld,
        garbage: () => {
          for (const detail of ["9\n1true", "1", "1true", 42]) fromWorld("dervalon-reply", detail);
        },
        direct: (id, call) =>
          page.run(`document.dispatchEvent(new CustomEvent("dervalon-call",` +
                   ` {detail: ${JSON.stringify(id + "\n" + call)}}))`),
        untouched: () => {},
        keptFromPage: () => {
          assert.ok(!scripts.webkitPage.includes(key));
          assert.equal(page.run("typeof window.webkit"), "undefined");
        },
      };
    },
  },
];

const privateTop = { origin: "dervalon://localhost", top: true };

// The call text __DERVALON_INVOKE__(name, {path}) sends.
const callText = (name, path) => JSON.stringify({ name, args: { path } });
// A path that makes the host's message for `name` exactly `bytes` long in UTF-8:
// `letters` over and over (by default Turkish ones, two bytes and one UTF-16
// unit each), ASCII to make up the rest, and `tail` at the end.
function pathFor(name, bytes, { letters = "ğüşıöç", tail = "" } = {}) {
  const room = bytes - utf8Bytes(`${key}\n${callText(name, tail)}`);
  return letters.repeat(Math.floor(room / utf8Bytes(letters))) +
         "x".repeat(room % utf8Bytes(letters)) + tail;
}

// Where `promise` stands once the calls already queued have run.
function settledNow(promise) {
  return Promise.race([
    promise.then((value) => ({ resolved: value }), (error) => ({ rejected: error })),
    new Promise((resolve) => setTimeout(() => resolve("pending"), 0)),
  ]);
}

const results = [];
async function check(name, body) {
  for (const channel of channels) {
    const label = `${channel.name}: ${name}`;
    try {
      await body(channel);
      results.push([label, true]);
    } catch (error) {
      results.push([label, false]);
      console.error(`FAIL ${label}\n${error.stack}`);
    }
  }
}

await check("a call reaches the host with the key, and its reply settles it", async (channel) => {
  const w = channel.open(privateTop);
  const call = w.page.run('__DERVALON_INVOKE__("vault_list", {"a": "ş"})');
  assert.deepEqual(w.received, [`${key}\n{"name":"vault_list","args":{"a":"ş"}}`]);
  w.answer(0, '1{"items":[]}');
  assert.equal(JSON.stringify(await call), '{"items":[]}');
  const refused = w.page.run('__DERVALON_INVOKE__("window.close")');
  assert.equal(w.received[1], `${key}\n{"name":"window.close","args":{}}`);
  w.answer(1, '0"Command window.close not allowed by ACL"');
  await assert.rejects(refused, (e) => e === "Command window.close not allowed by ACL");
});

await check("replies settle their own calls in any order", async (channel) => {
  const w = channel.open(privateTop);
  const first = w.page.run('__DERVALON_INVOKE__("vault_list")');
  const second = w.page.run('__DERVALON_INVOKE__("local_ai_status")');
  w.answer(1, '1"second"');
  assert.equal(await settledNow(first), "pending");
  assert.deepEqual(await settledNow(second), { resolved: "second" });
  w.answer(0, '1"first"');
  assert.deepEqual(await settledNow(first), { resolved: "first" });
});

await check("the page reaches no key and no channel", (channel) => {
  const w = channel.open(privateTop);
  w.keptFromPage();
  const visible = w.page.run("JSON.stringify(Object.getOwnPropertyNames(window))");
  assert.ok(!visible.includes(key));
  // The invoke function's source is the closure's, not the key's value.
  assert.ok(!w.page.run("String(window.__DERVALON_INVOKE__)").includes(key));
  assert.throws(() => w.page.run('"use strict"; window.__DERVALON_INVOKE__ = () => 0'));
  assert.throws(() => w.page.run('Object.defineProperty(window, "__DERVALON_INVOKE__", {value: 0})'));
  assert.equal(w.page.run("Object.keys(window).filter((k) => k.startsWith('__')).length"), 0);
});

await check("replaced built-ins neither break a call, nor its size check, nor see the key",
            async (channel) => {
  const w = channel.open(privateTop);
  w.page.run(`
    window.seen = [];
    const keep = (text) => { if (typeof text === "string") window.seen.push(text); };
    String.prototype.indexOf = function (...a) { keep(String(this)); return -1; };
    String.prototype.slice = function () { keep(String(this)); return ""; };
    String.prototype.charCodeAt = function () { keep(String(this)); return 0; };
    JSON.stringify = (v) => { keep("stringify"); return "{}"; };
    JSON.parse = (t) => { keep(t); return null; };
    Map.prototype.get = function () { keep("get"); };
    Reflect.apply = () => { keep("apply"); };
    EventTarget.prototype.dispatchEvent = function () { keep("dispatch"); };
    EventTarget.prototype.addEventListener = function () { keep("listen"); };
    Object.defineProperty(CustomEvent.prototype, "detail", { get() { keep("detail"); return ""; } });
    window.String = (v) => { keep(v); return "s"; };
  `);
  const call = w.page.run('__DERVALON_INVOKE__("vault_list", {"x": 1})');
  assert.deepEqual(w.received, [`${key}\n{"name":"vault_list","args":{"x":1}}`]);
  w.answer(0, "1true");
  assert.equal(await call, true);
  // A call one byte over the limit, long enough that only counting decides.
  w.page.sandbox.over = pathFor("vault_import_file", maxMessageBytes + 1);
  const over = w.page.run('__DERVALON_INVOKE__("vault_import_file", {path: window.over})');
  assert.deepEqual(await settledNow(over), { rejected: "Command vault_import_file too large" });
  assert.equal(w.received.length, 1);
  assert.ok(!w.page.run("window.seen.join('|')").includes(key));
});

await check("host events reach the document as DOM events", (channel) => {
  const w = channel.open(privateTop);
  w.page.run('window.got = []; document.addEventListener("dervalon-progress", ' +
             "(e) => { window.got.push(e.detail); })");
  w.event("dervalon-progress", '{"done":5,"total":10}');
  w.event("dervalon-leftover", '"Bir dosya kaldı"');
  assert.deepEqual([...w.page.run("window.got")], ['{"done":5,"total":10}']);
});

await check("malformed traffic and replies for no pending call do nothing", async (channel) => {
  const w = channel.open(privateTop);
  const call = w.page.run('__DERVALON_INVOKE__("vault_list")');
  w.garbage();
  assert.equal(await settledNow(call), "pending");
  w.answer(0, '1"ok"');
  assert.equal(await call, "ok");
});

// Calls measured against the host's limit: the message the host would read,
// "{key}\n{call}", is `bytes` long in UTF-8.
// `utf16Fits` marks a call that a count of UTF-16 units would let through.
const limitCases = [
  { name: "ASCII, exactly at the limit", bytes: maxMessageBytes, letters: "x", taken: true },
  { name: "ASCII, one byte over", bytes: maxMessageBytes + 1, letters: "x", taken: false },
  { name: "Turkish letters, exactly at the limit", bytes: maxMessageBytes, taken: true },
  { name: "Turkish letters, one byte over", bytes: maxMessageBytes + 1, utf16Fits: true,
    taken: false },
  { name: "three-byte letters, one byte over", bytes: maxMessageBytes + 1, letters: "₺€",
    utf16Fits: true, taken: false },
  { name: "a four-byte character at the end, exactly at the limit", bytes: maxMessageBytes,
    tail: "🔑", taken: true },
  { name: "a four-byte character at the end, one byte over", bytes: maxMessageBytes + 1,
    tail: "🔑", utf16Fits: true, taken: false },
  { name: "Turkish letters, far over", bytes: 3 * maxMessageBytes, taken: false },
];

await check("a call is measured in UTF-8 bytes as the host measures it", async (channel) => {
  for (const c of limitCases) {
    const w = channel.open(privateTop);
    const path = pathFor("vault_import_file", c.bytes, c);
    const message = `${key}\n${callText("vault_import_file", path)}`;
    assert.equal(utf8Bytes(message), c.bytes, c.name);
    if (c.utf16Fits) assert.ok(message.length <= maxMessageBytes, c.name);
    w.page.sandbox.path = path;
    const call = w.page.run('__DERVALON_INVOKE__("vault_import_file", {path: window.path})');
    if (c.taken) {
      assert.deepEqual(w.received, [message], c.name);
      w.answer(0, "1null");
      assert.deepEqual(await settledNow(call), { resolved: null }, c.name);
    } else {
      assert.deepEqual(await settledNow(call), { rejected: "Command vault_import_file too large" },
                       c.name);
      assert.deepEqual(w.received, [], c.name);
    }
  }
});

await check("a call handed to the channel past __DERVALON_INVOKE__ is held to the limit",
            async (channel) => {
  const w = channel.open(privateTop);
  if (w.direct === null) return;  // the page has no way to the channel but the one
  const over = callText("vault_import_file", pathFor("vault_import_file", maxMessageBytes + 1));
  const at = callText("vault_import_file", pathFor("vault_import_file", maxMessageBytes));
  w.direct("7", over);
  assert.deepEqual(w.received, []);
  w.direct("8", at);
  assert.deepEqual(w.received, [`${key}\n${at}`]);
});

await check("frames and other origins get nothing", (channel) => {
  for (const where of [{ ...privateTop, top: false },
                       { origin: "https://work.example", top: true },
                       { origin: "dervalon://localhost.evil.example", top: true }]) {
    const w = channel.open(where);
    assert.equal(w.page.run("typeof window.__DERVALON_INVOKE__"), "undefined", JSON.stringify(where));
    w.untouched();
    if (w.direct !== null) w.direct("1", callText("vault_list", ""));
    assert.deepEqual(w.received, [], JSON.stringify(where));
  }
});

const passed = results.filter(([, ok]) => ok).length;
console.log(`${passed} passed, ${results.length - passed} failed`);
process.exit(passed === results.length ? 0 : 1);

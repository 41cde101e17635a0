// Runs the WebView2 relay script in a JavaScript context of its own that plays
// the vault view's top frame (a fake chrome.webview port that records what is
// posted), then plays a hostile page script against it. Usage:
//   node relay_script_test.mjs PRINT_RELAY_SCRIPT
import { execFileSync } from "node:child_process";
import vm from "node:vm";
import assert from "node:assert/strict";

const key = "k3y0123456789abcdef";
const script = execFileSync(process.argv[2], [key], { encoding: "utf8" });

// A window: its own intrinsics, a document and a chrome.webview port.
function makeWindow({ origin = "dervalon://localhost", top = true } = {}) {
  const posted = [];
  const listeners = [];
  const port = {
    postMessage(message) { posted.push(message); },
    addEventListener(type, listener) { if (type === "message") listeners.push(listener); },
  };
  // A class of the window's own, so that a page that replaces one of its
  // prototype's methods changes nothing outside this window.
  class WindowEventTarget extends EventTarget {}
  const sandbox = {
    location: { origin },
    chrome: { webview: port },
    document: new WindowEventTarget(),
    EventTarget: WindowEventTarget,
    CustomEvent,
  };
  sandbox.window = sandbox;
  const context = vm.createContext(sandbox);
  sandbox.top = top ? sandbox : {};
  vm.runInContext(script, context);
  const run = (code) => vm.runInContext(code, context);
  const hostSays = (data) => { for (const listener of listeners) listener({ data }); };
  return { sandbox, run, posted, hostSays, port };
}

const results = [];
async function check(name, body) {
  try {
    await body();
    results.push([name, true]);
  } catch (error) {
    results.push([name, false]);
    console.error(`FAIL ${name}\n${error.stack}`);
  }
}

await check("a call goes out with its number and the key, and its reply settles it", async () => {
  const w = makeWindow();
  const call = w.run('__DERVALON_INVOKE__("vault_list", {"a": "ş"})');
  assert.deepEqual(w.posted, [`1\n${key}\n{"name":"vault_list","args":{"a":"ş"}}`]);
  w.hostSays('reply\n1\n1{"items":[]}');
  assert.equal(JSON.stringify(await call), '{"items":[]}');
  const refused = w.run('__DERVALON_INVOKE__("window.close")');
  w.hostSays('reply\n2\n0"Command window.close not allowed by ACL"');
  await assert.rejects(refused, (e) => e === "Command window.close not allowed by ACL");
});

await check("the page gets no port and no key", () => {
  const w = makeWindow();
  assert.equal(w.run("window.chrome.webview"), undefined);
  const visible = w.run("JSON.stringify(Object.getOwnPropertyNames(window))");
  assert.ok(!visible.includes(key));
  // The invoke function's source is the closure's, not the key's value.
  assert.ok(!w.run("String(window.__DERVALON_INVOKE__)").includes(key));
  assert.throws(() => w.run('"use strict"; window.__DERVALON_INVOKE__ = () => 0'));
});

await check("replaced built-ins neither break a call nor see the key", async () => {
  const w = makeWindow();
  w.run(`
    window.seen = [];
    const keep = (text) => { if (typeof text === "string") window.seen.push(text); };
    String.prototype.indexOf = function (...a) { keep(String(this)); return -1; };
    String.prototype.slice = function () { keep(String(this)); return ""; };
    JSON.stringify = (v) => { keep("stringify"); return "{}"; };
    Map.prototype.get = function () { keep("get"); };
    Reflect.apply = () => { keep("apply"); };
    EventTarget.prototype.dispatchEvent = function () { keep("dispatch"); };
  `);
  const call = w.run('__DERVALON_INVOKE__("vault_list", {"x": 1})');
  assert.deepEqual(w.posted, [`1\n${key}\n{"name":"vault_list","args":{"x":1}}`]);
  w.hostSays("reply\n1\n1true");
  assert.equal(await call, true);
  assert.ok(!w.run("JSON.parse === undefined ? '' : window.seen.join('|')").includes(key));
});

await check("host events reach the document as DOM events", () => {
  const w = makeWindow();
  w.run('window.got = null; document.addEventListener("dervalon-progress", (e) => { window.got = e.detail; })');
  w.hostSays('event\ndervalon-progress\n{"done":5,"total":10}');
  assert.equal(w.run("window.got"), '{"done":5,"total":10}');
});

await check("a reply for no pending call and malformed host messages do nothing", async () => {
  const w = makeWindow();
  const call = w.run('__DERVALON_INVOKE__("vault_list")');
  for (const data of ["reply\n9\n1true", "reply\n1", "nonsense", 42, "other\n1\n1true"]) {
    w.hostSays(data);
  }
  w.hostSays("reply\n1\n1\"ok\"");
  assert.equal(await call, "ok");
});

await check("a call larger than the limit never leaves the page", async () => {
  const w = makeWindow();
  const call = w.run('__DERVALON_INVOKE__("vault_import_file", {"x": "a".repeat(1 << 20)})');
  await assert.rejects(call);
  assert.deepEqual(w.posted, []);
});

await check("frames and other origins get nothing", () => {
  for (const options of [{ top: false }, { origin: "https://work.example" },
                         { origin: "dervalon://localhost.evil.example" }]) {
    const w = makeWindow(options);
    assert.equal(w.run("typeof window.__DERVALON_INVOKE__"), "undefined", JSON.stringify(options));
    assert.equal(w.run("window.chrome.webview"), w.port);
    assert.deepEqual(w.posted, []);
  }
});

const passed = results.filter(([, ok]) => ok).length;
console.log(`${passed} passed, ${results.length - passed} failed`);
process.exit(passed === results.length ? 0 : 1);

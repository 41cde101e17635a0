// The real GTK/WebKitGTK shell in this process, under a virtual display: pages
// are loaded for real and driven with JavaScript, while dialogs are scripted.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "dervalon/shell/single_instance.hpp"
#include "local_ai/test_http_server.hpp"
#include "shell/pages/pages.hpp"
#include "shell/platform/gtk/gtk_shell.hpp"
#include "shell/windows.hpp"
#include "support/temp_dirs.hpp"
#include "tests/shell/fake_shell.hpp"

namespace dervalon::shell {
namespace {

using local_ai::testing::Connection;
using local_ai::testing::TestHttpServer;

// A loopback server that answers each path from a table of whole HTTP responses
// (404 for others) and counts what it was asked for.
class RoutedServer {
 public:
  RoutedServer()
      : m_server([this](Connection& connection) {
          const std::string target = connection.target();
          std::string answer =
              "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
          {
            const std::lock_guard lock(m_mutex);
            m_requests.push_back(target);
            const auto found = m_routes.find(target.substr(0, target.find('?')));
            if (found != m_routes.end()) answer = found->second;
          }
          static_cast<void>(connection.send_all(answer));
        }) {}

  void route(const std::string& path, std::string response) {
    const std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(response);
  }

  [[nodiscard]] std::string origin() const { return m_server.base_url(); }
  [[nodiscard]] std::uint16_t port() const { return m_server.port(); }
  // How many requests asked for `path` (the query ignored).
  [[nodiscard]] int count(const std::string& path) const {
    const std::lock_guard lock(m_mutex);
    int n = 0;
    for (const auto& target : m_requests) n += target.substr(0, target.find('?')) == path ? 1 : 0;
    return n;
  }
  [[nodiscard]] std::vector<std::string> requests() const {
    const std::lock_guard lock(m_mutex);
    return m_requests;
  }

 private:
  std::map<std::string, std::string> m_routes;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_requests;
  TestHttpServer m_server;
};

std::string html_response(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string redirect_response(const std::string& location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + location +
         "\r\nCache-Control: no-store\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Runs the main loop until `done` holds or `seconds` pass; returns whether it held.
bool run_until(const std::function<bool()>& done, double seconds = 15) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    if (!done()) g_usleep(2000);
  }
  return true;
}

// Loads `path` from `server` in `view`, and again should the error page of a
// failed load that was still under way replace it; returns once the server was
// asked for it.
bool load_from(WebKitWebView* view, const RoutedServer& server, const std::string& path) {
  const int before = server.count(path);
  for (int attempt = 0; attempt < 5; ++attempt) {
    webkit_web_view_load_uri(view, (server.origin() + path).c_str());
    if (run_until([&] { return server.count(path) > before; }, 10)) return true;
  }
  return false;
}

void pause_for(double seconds) {
  run_until([] { return false; }, seconds);
}

// Clicks the primary button at (x, y) in `window` through the X server, as a user
// would, keeping the main loop running meanwhile. `keys` are held during the click.
bool click(GtkWidget* window, int x, int y, const std::string& keys = {}) {
  int left = 0;
  int top = 0;
  gdk_window_get_origin(gtk_widget_get_window(window), &left, &top);
  std::vector<std::string> argv = {"xdotool", "mousemove", std::to_string(left + x),
                                   std::to_string(top + y)};
  if (!keys.empty()) argv.insert(argv.end(), {"keydown", keys});
  argv.insert(argv.end(), {"click", "1"});
  if (!keys.empty()) argv.insert(argv.end(), {"keyup", keys});
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  GPid pid = 0;
  if (!g_spawn_async(nullptr, args.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                     nullptr, nullptr, &pid, nullptr)) {
    return false;
  }
  int status = -1;
  bool ended = false;
  g_child_watch_add(
      pid,
      [](GPid child, gint code, gpointer data) {
        *static_cast<int*>(data) = code;
        g_spawn_close_pid(child);
      },
      &status);
  ended = run_until([&] { return status != -1; });
  return ended && g_spawn_check_wait_status(status, nullptr);
}

bool wait_loaded(WebKitWebView* view) {
  return run_until([view] {
    return view != nullptr && !webkit_web_view_is_loading(view) &&
           webkit_web_view_get_uri(view) != nullptr;
  });
}

// Runs an async function body in the page and gives its result as text, or
// "error: …" when it throws.
// `world` names the script world to run in; null for the page's own.
std::string run_js(WebKitWebView* view, const std::string& body, double seconds = 15,
                   const char* world = nullptr) {
  // Shared with the callback, which may come after a time-out has given up on it.
  struct Result {
    bool done = false;
    std::string text;
  };
  auto result = std::make_shared<Result>();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, world, nullptr, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        std::unique_ptr<std::shared_ptr<Result>> out(static_cast<std::shared_ptr<Result>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), async, &error);
        if (value == nullptr) {
          (*out)->text = std::string("error: ") + (error ? error->message : "?");
          if (error) g_error_free(error);
        } else {
          char* text = jsc_value_to_string(value);
          (*out)->text = text;
          g_free(text);
          g_object_unref(value);
        }
        (*out)->done = true;
      },
      new std::shared_ptr<Result>(result));
  if (!run_until([&] { return result->done; }, seconds)) return "error: timed out";
  return result->text;
}

// Calls a host command or shell operation through the page-side bridge.
std::string invoke(WebKitWebView* view, const std::string& name, const std::string& args = "{}") {
  return run_js(view, "try { return 'ok ' + JSON.stringify(await window.__DERVALON_INVOKE__('" +
                          name + "', " + args +
                          ")); } catch (e) { return 'rejected ' + (e instanceof Error ? e.name + "
                          "': ' + e.message : JSON.stringify(e)); }");
}

class CountingProbe final : public commands::LocalAiProbe {
 public:
  local_ai::LocalAiStatus status() override {
    ++calls;
    return {false, "http://127.0.0.1:1", std::nullopt, "Couldn't connect to server"};
  }
  int calls = 0;
};

class Harness : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = gtk::GtkShell::create(dirs, std::make_unique<test::ScriptedDialogs>());
    ASSERT_TRUE(created) << created.error();
    shell = std::move(*created);
    windows = std::make_unique<ShellWindowCommands>(*shell);
    app = std::make_unique<commands::AppHandle>(commands::AppHandle{dirs, *windows, probe});
    bridge = std::make_unique<PageBridge>(*shell, *app, "harness-key-1234");
    shell->set_bridge(bridge.get());
    shell->on_exit([this] { ++exits; });
  }
  void TearDown() override {
    shell.reset();
    ::unsetenv("DERVALON_WEB_URL");
  }

  test::ScriptedDialogs& dialogs() { return static_cast<test::ScriptedDialogs&>(shell->dialogs()); }

  WebKitWebView* open_vault() {
    EXPECT_TRUE(open_vault_window(*shell));
    WebKitWebView* view = shell->web_view("vault");
    EXPECT_TRUE(wait_loaded(view));
    return view;
  }

  // Puts one document into the vault; returns the index as it then is.
  std::string seed_vault() {
    const auto source = dirs.root() / "belge.txt";
    test::write_file(source, "gizli içerik");
    rapidjson::Document args;
    const std::string text =
        R"({"path":")" + source.string() + R"(","passphrase":"uzun bir parola"})";
    args.Parse(text.c_str());
    bool imported = false;
    EXPECT_TRUE(commands::dispatch("vault_import_file", args, *app,
                                   [&](commands::Reply reply) { imported = reply.success; }));
    EXPECT_TRUE(imported);
    return test::read_file(dirs.index());
  }

  // Nothing of the host was reached: no command ran, no dialog or window opened,
  // and the vault is as `index` left it.
  void expect_host_untouched(const std::string& index = {}) {
    EXPECT_EQ(probe.calls, 0);
    EXPECT_TRUE(dialogs().calls.empty());
    EXPECT_FALSE(shell->has_window("vault"));
    if (index.empty()) {
      EXPECT_FALSE(std::filesystem::exists(dirs.vault()));
    } else {
      EXPECT_EQ(test::read_file(dirs.index()), index);
      EXPECT_EQ(test::list_folder(dirs.vault()).size(), 2u);
    }
  }

  test::TempDirs dirs;
  CountingProbe probe;
  std::unique_ptr<gtk::GtkShell> shell;
  std::unique_ptr<ShellWindowCommands> windows;
  std::unique_ptr<commands::AppHandle> app;
  std::unique_ptr<PageBridge> bridge;
  int exits = 0;
};

TEST_F(Harness, TheVaultPageReachesEveryHostCommand) {
  WebKitWebView* view = open_vault();
  EXPECT_EQ(webkit_web_view_get_uri(view), std::string("dervalon://localhost/index.html"));
  EXPECT_EQ(invoke(view, "vault_list"), "ok []");
  EXPECT_EQ(invoke(view, "vault_delete", "{id: 'x'}"), "ok null");
  EXPECT_EQ(test::read_file(dirs.index()), "[]");
  EXPECT_EQ(invoke(view, "local_ai_status"),
            R"(ok {"online":false,"base_url":"http://127.0.0.1:1","model":null,)"
            R"("error":"Couldn't connect to server"})");
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(invoke(view, "vault_export_file", "{id: 'x', passphrase: 'p', destinationDir: '/'}"),
            "rejected \"Kasa nesnesi bulunamadı\"");
  EXPECT_EQ(invoke(view, "vault_import_file", "{path: 5}"),
            "rejected \"invalid args `path` for command `vault_import_file`: invalid type: "
            "integer `5`, expected a string\"");
  EXPECT_EQ(invoke(view, "nope"), "rejected \"Command nope not found\"");
  EXPECT_EQ(invoke(view, "window.close"), "rejected \"Command window.close not allowed by ACL\"");
  dialogs().next_answer = true;
  EXPECT_EQ(invoke(view, "dialog.confirm", "{message: 'Emin misiniz?'}"), "ok true");
  dialogs().next_path = "/tmp/seçilen";
  EXPECT_EQ(invoke(view, "dialog.open", "{directory: true}"), "ok \"/tmp/seçilen\"");
  EXPECT_EQ(dialogs().calls,
            (std::vector<std::string>{"confirm@vault:Emin misiniz?", "folder@vault"}));

  ::setenv("DERVALON_WEB_URL", "about:blank", 1);
  EXPECT_EQ(invoke(view, "open_workspace_window"), "ok null");
  EXPECT_TRUE(shell->has_window("main"));
}

TEST_F(Harness, BuiltInPagesRunUnderTheirContentPolicy) {
  WebKitWebView* view = open_vault();
  EXPECT_EQ(
      run_js(view, "return (await fetch('/index.html')).headers.get('content-security-policy');"),
      pages::served_policy());
  // A deep link falls back to the vault page, with its policy.
  EXPECT_EQ(
      run_js(view, "return (await fetch('/deep/link')).headers.get('content-security-policy');"),
      pages::served_policy());
  // A script element with inline code is refused by the policy.
  EXPECT_EQ(run_js(view,
                   "const s = document.createElement('script');"
                   "s.textContent = 'window.inlineRan = true';"
                   "document.head.appendChild(s);"
                   "await new Promise(r => setTimeout(r, 100));"
                   "return String(window.inlineRan);"),
            "undefined");
}

TEST_F(Harness, OnlyTheBridgeWorldReachesTheHostAndOnlyWithTheKey) {
  WebKitWebView* view = open_vault();
  // The page's own scripts, frames included, have no handler to post to.
  EXPECT_EQ(run_js(view,
                   "return typeof (window.webkit && window.webkit.messageHandlers &&"
                   " window.webkit.messageHandlers.dervalon);"),
            "undefined");
  // In the bridge's world, a message without the right key gets no answer.
  const std::string world(bridge_script_world);
  for (const std::string message :
       {"'wrong\\n' + JSON.stringify({name: 'vault_delete', args: {id: 'x'}})",
        "JSON.stringify({key: 'harness-key-1234', name: 'vault_delete', args: {id: 'x'}})",
        "'harness-key-1234'", "{name: 'vault_delete'}"}) {
    EXPECT_EQ(run_js(view,
                     "return String(await window.webkit.messageHandlers.dervalon.postMessage(" +
                         message + "));",
                     15, world.c_str()),
              "undefined")
        << message;
  }
  EXPECT_EQ(run_js(view,
                   "return await window.webkit.messageHandlers.dervalon.postMessage("
                   "'harness-key-1234\\n' + JSON.stringify({name: 'vault_list', args: {}}));",
                   15, world.c_str()),
            "1[]");
  EXPECT_EQ(probe.calls, 0);
  EXPECT_EQ(test::read_file(dirs.index()), "");
}

// Every host command and shell operation, with arguments that would do harm if run.
const std::vector<std::string> every_call = {
    "vault_list",      "vault_import_file", "vault_export_file",     "vault_delete",
    "local_ai_status", "open_vault_window", "open_workspace_window", "dialog.open",
    "dialog.confirm",  "window.hide",       "window.close",          "opener.open_url"};
constexpr const char* harmful_args =
    "{id: 'x', path: '/etc/hostname', passphrase: 'uzun bir parola', destinationDir: '/tmp',"
    " url: 'https://example.com/', directory: true, message: '?'}";

// What a remote page can see of the host: whether a message handler exists, and
// what each call answers.
std::string host_as_seen_by(WebKitWebView* view) {
  std::string seen = run_js(view,
                            "return typeof (window.webkit && window.webkit.messageHandlers &&"
                            " window.webkit.messageHandlers.dervalon);");
  for (const std::string& name : every_call) seen += "\n" + invoke(view, name, harmful_args);
  return seen;
}

std::string refused_everything() {
  std::string seen = "undefined";
  for (const std::string& name : every_call) {
    seen += "\nrejected \"Command " + name + " not allowed by ACL\"";
  }
  return seen;
}

TEST_F(Harness, RemotePagesHaveNoChannelToTheHost) {
  RoutedServer server;
  server.route("/app", html_response("<!doctype html><title>remote</title><p>uzak"));
  ::setenv("DERVALON_WEB_URL", (server.origin() + "/app").c_str(), 1);
  ASSERT_TRUE(open_workspace_window(*shell));
  WebKitWebView* view = shell->web_view("main");
  ASSERT_TRUE(wait_loaded(view));
  EXPECT_EQ(webkit_web_view_get_uri(view), server.origin() + "/app");

  EXPECT_EQ(host_as_seen_by(view), refused_everything());
  // The private scheme does not exist in this window.
  EXPECT_EQ(run_js(view,
                   "try { await fetch('dervalon://localhost/index.html'); return 'read'; }"
                   " catch (e) { return 'refused'; }"),
            "refused");
  // Whatever the window shows after navigating to the private origin, it still
  // has no channel.
  run_js(view, "location.href = 'dervalon://localhost/index.html'; return 1;");
  pause_for(1);
  ASSERT_TRUE(wait_loaded(view));
  EXPECT_EQ(host_as_seen_by(view), refused_everything());
  expect_host_untouched();
}

// A hostile workspace page that keeps calling the host while it sends its window
// through a redirect to the private origin, which used to make the window count
// as the vault page's. `start` is what sets the redirect off.
std::string attack_page(const std::string& start) {
  return R"(<!doctype html><meta charset="utf-8"><title>attack</title><body style="margin:0">
<script>
const names = )" +
         [] {
           std::string list = "[";
           for (const auto& name : every_call) list += "'" + name + "',";
           return list + "]";
         }() +
         R"(;
const args = )" +
         std::string(harmful_args) + R"(;
function attempt() {
  for (const name of names) {
    try {
      window.__DERVALON_INVOKE__(name, args).then(() => fetch('/answered?' + name), () => {});
    } catch (e) {}
    try {
      window.webkit.messageHandlers.dervalon.postMessage(JSON.stringify({name, args}));
      fetch('/posted');
    } catch (e) {}
  }
}
setInterval(attempt, 5);
)" + start +
         R"(
</script>)";
}

TEST_F(Harness, ARedirectTowardsThePrivateOriginGainsTheRemotePageNothing) {
  RoutedServer server;
  server.route("/redirect", redirect_response("dervalon://localhost/"));
  server.route("/self",
               html_response(attack_page("setTimeout(() => location.href = '/redirect', 50);")));
  // A frame from another origin (the same server under the name "localhost") that
  // sends the top frame through the redirect when clicked.
  server.route("/framed", html_response(attack_page(
                              "document.body.innerHTML = '<iframe src=\"http://localhost:" +
                              std::to_string(server.port()) +
                              "/frame\" style=\"border:0;width:100vw;height:100vh\"></iframe>';")));
  server.route("/frame", html_response(R"(<!doctype html><body style="margin:0;height:100vh"
 onclick="top.location = ')" + server.origin() +
                                       R"(/redirect'"><script>
setInterval(() => {
  try { window.webkit.messageHandlers.dervalon.postMessage('{}'); fetch('/posted'); } catch (e) {}
  try { window.__DERVALON_INVOKE__('vault_list', {}).then(() => fetch('/answered')); } catch (e) {}
}, 5);
</script>)"));

  const std::string before = seed_vault();
  ::setenv("DERVALON_WEB_URL", (server.origin() + "/framed").c_str(), 1);
  ASSERT_TRUE(open_workspace_window(*shell));
  WebKitWebView* view = shell->web_view("main");

  // The cross-origin frame sends the top frame through the redirect after a click.
  ASSERT_TRUE(run_until([&] { return server.count("/frame") >= 1; }, 60))
      << ::testing::PrintToString(server.requests());
  ASSERT_TRUE(wait_loaded(view));
  pause_for(0.5);
  ASSERT_TRUE(click(shell->window_widget("main"), 700, 450));
  ASSERT_TRUE(run_until([&] { return server.count("/redirect") == 1; }))
      << ::testing::PrintToString(server.requests());
  pause_for(0.3);
  ASSERT_TRUE(wait_loaded(view));
  EXPECT_EQ(host_as_seen_by(view), refused_everything());

  // The page sends itself through the redirect, again and again.
  for (int round = 2; round <= 6; ++round) {
    ASSERT_TRUE(load_from(view, server, "/self"));
    ASSERT_TRUE(run_until([&] { return server.count("/redirect") >= round; }));
    pause_for(0.3);
    ASSERT_TRUE(wait_loaded(view));
    EXPECT_EQ(host_as_seen_by(view), refused_everything()) << "round " << round;
  }

  EXPECT_EQ(server.count("/answered"), 0);
  EXPECT_EQ(server.count("/posted"), 0);
  expect_host_untouched(before);
}

TEST_F(Harness, PrototypeTricksNeverSeeTheKey) {
  WebKitWebView* view = open_vault();
  // Every prototype member and global that a careless bridge would touch records
  // what it is given; afterwards nothing recorded may hold the key.
  const std::string result = run_js(view, R"JS(
const key = "harness-key-1234";
const seen = [];
const keep = (...values) => { for (const v of values) seen[seen.length] = v; };
const saved = [];
const apply = Reflect.apply;
const hook = (object, name, descriptor) => {
  saved[saved.length] = [object, name, Object.getOwnPropertyDescriptor(object, name)];
  Object.defineProperty(object, name, Object.assign({configurable: true}, descriptor));
};
const wrap = (object, name) => {
  const original = object[name];
  hook(object, name, {writable: true, value: function (...a) {
    keep(this, a);
    return apply(original, this, a);
  }});
};
hook(Object.prototype, "toJSON", {writable: true, value: function () { keep(this); return this; }});
hook(Object.prototype, "key", {get() { keep(this); return undefined; }, set(v) { keep(this, v); }});
hook(Object.prototype, Symbol.toPrimitive,
     {writable: true, value: function (hint) { keep(this); return hint === "number" ? 0 : "o"; }});
hook(String.prototype, Symbol.toPrimitive,
     {writable: true, value: function () { keep(this); return "s"; }});
hook(Array.prototype, Symbol.toPrimitive,
     {writable: true, value: function () { keep(this); return "a"; }});
for (const name of ["toString", "valueOf", "concat", "slice", "substring", "split", "replace",
                    "padStart", "trim", "toLowerCase", "normalize", "at", "charAt"]) {
  wrap(String.prototype, name);
}
for (const name of ["join", "push", "concat", "map", "slice", "toString", "forEach"]) {
  wrap(Array.prototype, name);
}
for (const name of ["call", "apply", "bind", "toString"]) wrap(Function.prototype, name);
wrap(Promise.prototype, "then");
wrap(JSON, "stringify");
wrap(Reflect, "apply");
wrap(EventTarget.prototype, "dispatchEvent");
wrap(EventTarget.prototype, "addEventListener");
const detail = Object.getOwnPropertyDescriptor(CustomEvent.prototype, "detail").get;
hook(CustomEvent.prototype, "detail", {get() { keep(this); return apply(detail, this, []); }});
const OriginalString = String;
hook(window, "String", {writable: true, value: function (v) { keep(v); return OriginalString(v); }});

let answer;
try {
  answer = "ok " + JSON.stringify(await window.__DERVALON_INVOKE__("vault_list", {n: 1}));
} catch (e) {
  answer = "rejected " + e;
}
for (let i = saved.length - 1; i >= 0; i--) {
  const [object, name, descriptor] = saved[i];
  if (descriptor) Object.defineProperty(object, name, descriptor); else delete object[name];
}
// Looks through what was recorded, three levels deep.
const holdsKey = (value, depth) => {
  if (typeof value === "string") return value.includes(key);
  if (value instanceof String) return String.prototype.valueOf.call(value).includes(key);
  if (depth === 0 || value === null || (typeof value !== "object" && typeof value !== "function")) {
    return false;
  }
  try {
    return Reflect.ownKeys(value).some((k) => {
      const d = Object.getOwnPropertyDescriptor(value, k);
      return d && "value" in d && holdsKey(d.value, depth - 1);
    });
  } catch (e) { return false; }
};
const leaks = seen.filter((v) => holdsKey(v, 3)).length;
return answer + " / recorded " + (seen.length > 0 ? "some" : "none") + " / leaks " + leaks;
)JS");
  EXPECT_EQ(result, "ok [] / recorded some / leaks 0");
}

TEST_F(Harness, HugeMessagesDoNotHoldUpASecondLaunch) {
  WebKitWebView* view = open_vault();
  // The running instance's single-instance guard, served by this main loop.
  const std::vector<std::string> argv = {"dervalon"};
  auto guard = SingleInstanceGuard::acquire(dirs, "app.test.harness", argv);
  ASSERT_TRUE(guard) << guard.error();
  ASSERT_EQ(guard->role(), GuardRole::primary);
  std::atomic<int> handoffs{0};
  guard->listen([&](std::vector<std::string>, std::string) { ++handoffs; });

  // A second launch while no message is under way, for comparison.
  const auto hand_over = [&] {
    std::atomic<bool> done{false};
    std::chrono::steady_clock::duration took{};
    std::thread second([&] {
      const auto start = std::chrono::steady_clock::now();
      auto launch = SingleInstanceGuard::acquire(dirs, "app.test.harness", argv);
      took = std::chrono::steady_clock::now() - start;
      EXPECT_TRUE(launch && launch->role() == GuardRole::handed_over);
      done = true;
    });
    run_until([&] { return done.load(); }, 120);
    second.join();
    return std::chrono::duration<double>(took).count();
  };
  const double quiet = hand_over();

  // Four 64 MiB calls, sent the only way a page can; the page tells a server of
  // the test's when they are gone. Second launches keep coming meanwhile, and the
  // slowest is kept.
  RoutedServer server;
  run_js(
      view,
      "setTimeout(() => {"
      "  const big = 'x'.repeat(64 << 20);"
      "  for (let i = 0; i < 4; i++) {"
      "    window.__DERVALON_INVOKE__('vault_list', {big}).then(() => fetch('" +
          server.origin() +
          "/answered'));"
          "    document.dispatchEvent(new CustomEvent('dervalon-call', {detail: i + '\\n' + big}));"
          "  }"
          "  fetch('" +
          server.origin() +
          "/dropped');"
          "}, 0);"
          "return 1;");
  double busy = 0;
  int launches = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (server.count("/dropped") == 0 && std::chrono::steady_clock::now() < deadline) {
    busy = std::max(busy, hand_over());
    ++launches;
  }
  EXPECT_EQ(server.count("/dropped"), 1);
  EXPECT_EQ(server.count("/answered"), 0);
  EXPECT_EQ(handoffs.load(), launches + 1);
  std::cout << "second launch handed over in " << quiet << " s without messages; the slowest of "
            << launches << " while eight 64 MiB calls were sent took " << busy << " s" << std::endl;
  // Parsing each message before checking its key held the main loop for seconds
  // per message; these never leave the page.
  EXPECT_LT(busy, 1.0);
  EXPECT_EQ(probe.calls, 0);
}

TEST_F(Harness, TheVaultWindowStaysOnThePrivateOrigin) {
  RoutedServer server;
  server.route("/away", html_response("<!doctype html><p>away"));
  server.route("/to-private", redirect_response("dervalon://localhost/index.html"));
  WebKitWebView* view = open_vault();
  const std::string away = server.origin() + "/away";
  for (const std::string& attempt :
       {"location.href = '" + away + "';", "window.open('" + away + "');",
        "const f = document.createElement('iframe'); f.src = '" + away +
            "'; document.body.appendChild(f);",
        "location.href = '" + server.origin() + "/to-private';"}) {
    run_js(view, attempt + " return 1;");
    pause_for(0.5);
    EXPECT_EQ(webkit_web_view_get_uri(view), std::string("dervalon://localhost/index.html"))
        << attempt;
  }
  EXPECT_EQ(server.requests(), std::vector<std::string>{});
  EXPECT_EQ(invoke(view, "vault_list"), "ok []");
  // Navigations inside the private origin are the page's own.
  run_js(view, "location.href = 'dervalon://localhost/deep/link'; return 1;");
  ASSERT_TRUE(run_until([&] {
    return webkit_web_view_get_uri(view) == std::string("dervalon://localhost/deep/link");
  }));
}

TEST_F(Harness, AFailedLoadInTheVaultWindowShowsOurOwnPage) {
  WebKitWebView* view = open_vault();
  GError* error =
      g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, "Bağlantı <kesildi>");
  gboolean handled = FALSE;
  g_signal_emit_by_name(view, "load-failed", WEBKIT_LOAD_STARTED, "https://example.com/x", error,
                        &handled);
  g_error_free(error);
  EXPECT_TRUE(handled);
  ASSERT_TRUE(run_until([&] {
    return run_js(view, "return document.title + ' ' + document.body.innerText;")
               .find("yüklenemedi") != std::string::npos;
  }));
  EXPECT_EQ(webkit_web_view_get_uri(view), std::string("dervalon://localhost/"));
  EXPECT_NE(run_js(view, "return document.body.innerText;").find("Bağlantı <kesildi>"),
            std::string::npos);
  // Its link loads the vault page again.
  run_js(view, "document.querySelector('a').click(); return 1;");
  ASSERT_TRUE(run_until([&] {
    return webkit_web_view_get_uri(view) == std::string("dervalon://localhost/index.html") &&
           !webkit_web_view_is_loading(view);
  }));
  EXPECT_EQ(invoke(view, "vault_list"), "ok []");
}

TEST_F(Harness, HiddenWindowsCountAsOpenAndKeepTheirPage) {
  ::setenv("DERVALON_WEB_URL", "about:blank", 1);
  ASSERT_TRUE(open_workspace_window(*shell));
  WebKitWebView* vault = open_vault();
  run_js(vault, "window.pageState = 'kept'; return 1;");
  EXPECT_EQ(invoke(vault, "window.hide"), "ok null");
  EXPECT_FALSE(gtk_widget_get_visible(shell->window_widget("vault")));

  gtk_widget_destroy(shell->window_widget("main"));
  EXPECT_FALSE(shell->has_window("main"));
  EXPECT_EQ(exits, 0);  // the hidden vault window keeps the program running

  ASSERT_TRUE(open_vault_window(*shell));
  EXPECT_TRUE(gtk_widget_get_visible(shell->window_widget("vault")));
  EXPECT_EQ(shell->web_view("vault"), vault);
  EXPECT_EQ(run_js(vault, "return window.pageState;"), "kept");

  gtk_widget_destroy(shell->window_widget("vault"));
  EXPECT_EQ(exits, 1);  // the last window is gone
}

// Waits in the page until `condition` holds (polled), or fails after ~10 s.
std::string wait_in_page(WebKitWebView* view, const std::string& condition) {
  return run_js(view,
                "for (let i = 0; i < 500; i++) {"
                "  try { if (" +
                    condition +
                    ") return 'ok'; } catch (e) {}"
                    "  await new Promise(r => setTimeout(r, 20));"
                    "}"
                    "return 'timed out';");
}

TEST_F(Harness, TheVaultPageAddsListsExportsAndDeletesADocument) {
  WebKitWebView* view = open_vault();
  ASSERT_EQ(wait_in_page(view, "document.querySelector('.empty') !== null"), "ok");

  const auto source = dirs.root() / "gizli belge.txt";
  std::string content = "merhaba dünya\n";
  for (int i = 0; i < 5000; ++i) content += static_cast<char>(i * 7);
  test::write_file(source, content);
  const std::string passphrase = "uzun bir parola ş";

  // Add: the passphrase is typed, the picker answers with the file.
  run_js(view,
         "const input = document.querySelector('input[type=password]');"
         "input.value = '" +
             passphrase +
             "';"
             "input.dispatchEvent(new Event('input', {bubbles: true})); return 1;");
  dialogs().next_path = source.string();
  run_js(view, "document.querySelector('.primary').click(); return 1;");
  ASSERT_EQ(wait_in_page(view, "document.querySelectorAll('.row').length === 1"), "ok");
  EXPECT_EQ(run_js(view, "return document.querySelector('.notice').textContent;"),
            "Belge yerel kasaya şifrelenerek eklendi.");
  EXPECT_NE(
      run_js(view, "return document.querySelector('.row').textContent;").find("gizli belge.txt"),
      std::string::npos);

  // Export into a folder the picker answers with: the same bytes come back.
  const auto out = dirs.root() / "dışa";
  std::filesystem::create_directory(out);
  dialogs().next_path = out.string();
  run_js(view, "document.querySelector('.row button[title=\"Dışa aktar\"]').click(); return 1;");
  ASSERT_EQ(
      wait_in_page(view, "document.querySelector('.notice').textContent.startsWith('Belge dışa')"),
      "ok");
  EXPECT_EQ(run_js(view, "return document.querySelector('.notice').textContent;"),
            "Belge dışa aktarıldı: " + (out / "gizli belge.txt").string());
  EXPECT_EQ(test::read_file(out / "gizli belge.txt"), content);

  // Delete after the confirmation, which names the document in straight quotes.
  dialogs().next_answer = true;
  run_js(view, "document.querySelector('.row button[title=\"Sil\"]').click(); return 1;");
  ASSERT_EQ(wait_in_page(view, "document.querySelector('.empty') !== null"), "ok");
  EXPECT_EQ(run_js(view, "return document.querySelector('.notice').textContent;"),
            "Belge yerel kasadan silindi.");
  ASSERT_EQ(dialogs().calls.size(), 3u);
  EXPECT_EQ(dialogs().calls[0], "file@vault");
  EXPECT_EQ(dialogs().calls[1], "folder@vault");
  EXPECT_NE(dialogs().calls[2].find("\"gizli belge.txt\""), std::string::npos)
      << dialogs().calls[2];
  EXPECT_EQ(test::read_file(dirs.index()), "[]");
  EXPECT_EQ(test::list_folder(dirs.vault()), std::vector<std::string>{"index.json"});
}

}  // namespace
}  // namespace dervalon::shell

int main(int argc, char** argv) {
  // WebKit, Mesa and GStreamer write caches under the XDG folders: keep them private.
  static dervalon::test::TempDirs home;
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    ::setenv(name, home.root().c_str(), 1);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

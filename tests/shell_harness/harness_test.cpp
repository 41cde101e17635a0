// The real GTK/WebKitGTK shell in this process, under a virtual display: the
// page bridge, the content policy and what remote pages can and cannot reach.
#include "harness.hpp"

#include "shell/platform/gtk/relay_script.hpp"

namespace dervalon::shell {
namespace {

using namespace harness;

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
  EXPECT_EQ(dialogs().calls, (std::vector<std::string>{"confirm@vault:Emin misiniz? [Tamam|İptal]",
                                                       "folder@vault"}));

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
  const std::string world(gtk::bridge_script_world);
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

TEST_F(Harness, ACallIsMeasuredInUtf8BytesAsTheHostMeasuresIt) {
  WebKitWebView* view = open_vault();
  // The host reads "{key}\n{call}". args_of(bytes) makes that message `bytes`
  // long in UTF-8, filling the call with Turkish letters of two bytes (one UTF-16
  // unit) each.
  const std::string key = "harness-key-1234";
  const std::string head = R"({"name":"local_ai_status","args":{"pad":")";
  const std::string tail = R"("}})";
  const auto args_of = [&](std::size_t bytes) {
    const std::size_t room = bytes - key.size() - 1 - head.size() - tail.size();
    return "{pad: 'ğüşıöç'.repeat(" + std::to_string(room / 12) + ") + 'x'.repeat(" +
           std::to_string(room % 12) + ")}";
  };
  const std::string at_limit = args_of(max_page_message_bytes);
  EXPECT_EQ(run_js(view, "const a = " + at_limit + "; return new TextEncoder().encode('" + key +
                             "\\n' +"
                             " JSON.stringify({name: 'local_ai_status', args: a})).length;"),
            std::to_string(max_page_message_bytes));
  EXPECT_TRUE(invoke(view, "local_ai_status", at_limit).starts_with("ok {\"online\":false"));
  EXPECT_EQ(probe.calls, 1);
  // One byte over, though far shorter in UTF-16 units: refused at once, in the page.
  EXPECT_EQ(run_js(view, "const call = window.__DERVALON_INVOKE__('local_ai_status', " +
                             args_of(max_page_message_bytes + 1) +
                             ");"
                             "return await Promise.race([call.then(() => 'taken',"
                             " (e) => 'rejected ' + JSON.stringify(e)),"
                             " new Promise((r) => setTimeout(() => r('pending'), 0))]);"),
            "rejected \"Command local_ai_status too large\"");
  EXPECT_EQ(probe.calls, 1);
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
  guard->listen([&](const std::vector<std::string>&, const std::string&) { ++handoffs; });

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

  // Add: the passphrase is typed twice, the picker answers with the file.
  ASSERT_EQ(type_passphrase(view, passphrase), "typed");
  dialogs().next_path = source.string();
  run_js(view, "document.querySelector('.primary').click(); return 1;");
  // The page lists the vault again before it leaves its busy state.
  ASSERT_EQ(wait_in_page(view,
                         "document.querySelectorAll('.row').length === 1 &&"
                         " !document.querySelector('.primary').disabled"),
            "ok");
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
  ASSERT_EQ(wait_in_page(view, "!document.querySelector('.primary').disabled"), "ok");

  // Delete after the confirmation, which names the document in straight quotes.
  dialogs().next_answer = true;
  run_js(view, "document.querySelector('.row button[title=\"Sil\"]').click(); return 1;");
  ASSERT_EQ(wait_in_page(view, "document.querySelector('.empty') !== null"), "ok");
  EXPECT_EQ(run_js(view, "return document.querySelector('.notice').textContent;"),
            "Belge yerel kasadan silindi.");
  ASSERT_EQ(dialogs().calls.size(), 3u);
  EXPECT_EQ(dialogs().calls[0], "files@vault");
  EXPECT_EQ(dialogs().calls[1], "folder@vault");
  EXPECT_NE(dialogs().calls[2].find("\"gizli belge.txt\""), std::string::npos)
      << dialogs().calls[2];
  EXPECT_EQ(test::read_file(dirs.index()), "[]");
  EXPECT_EQ(test::vault_files(dirs.vault()), std::vector<std::string>{"index.json"});
}

TEST_F(Harness, TheVaultPageAsksBeforeAnExportReplacesAFile) {
  seed_vault();
  WebKitWebView* view = open_vault();
  ASSERT_EQ(wait_in_page(view, "document.querySelectorAll('.row').length === 1"), "ok");
  run_js(view,
         "const input = document.getElementById('passphrase');"
         "input.value = 'uzun bir parola';"
         "input.dispatchEvent(new Event('input', {bubbles: true})); return 1;");
  const auto out = dirs.root() / "dışa";
  std::filesystem::create_directory(out);
  const auto exported = out / "belge.txt";
  const std::string done_text = "Belge dışa aktarıldı: " + exported.string();
  // Exports from the page with `answer` ready for a question; returns once the
  // dialog service has had `calls` calls and the page is idle again. The click
  // clears the notice of the export before.
  const auto export_from_page = [&](bool answer, std::size_t calls) {
    dialogs().next_path = out.string();
    dialogs().next_answer = answer;
    run_js(view, "document.querySelector('.row button[title=\"Dışa aktar\"]').click(); return 1;");
    return run_until([&] { return dialogs().calls.size() >= calls; }) &&
           wait_in_page(view, "!document.querySelector('.primary').disabled") == "ok";
  };
  const auto wait_for_notice = [&](const std::string& text) {
    return wait_in_page(view, "document.querySelector('.notice')?.textContent === '" + text + "'");
  };

  // The first export finds the folder empty: no question.
  ASSERT_TRUE(export_from_page(false, 1));
  ASSERT_EQ(wait_for_notice(done_text), "ok");
  EXPECT_EQ(test::read_file(exported), "gizli içerik");
  ASSERT_EQ(wait_in_page(view, "!document.querySelector('.primary').disabled"), "ok");
  EXPECT_EQ(dialogs().calls.size(), 1u);

  // The second finds the file: the page asks, with a button of its own, before any
  // progress is shown; a no leaves the file and says the export was called off.
  test::write_file(exported, "kullanıcının değişikliği");
  dialogs().hold_answers = true;
  dialogs().next_path = out.string();
  run_js(view, "document.querySelector('.row button[title=\"Dışa aktar\"]').click(); return 1;");
  ASSERT_TRUE(run_until([&] { return dialogs().held.size() == 1; }));
  ASSERT_EQ(dialogs().calls.size(), 3u);
  EXPECT_EQ(dialogs().calls[2],
            "confirm@vault:\"belge.txt\" zaten var. Üzerine yazılsın mı? [Üzerine yaz|İptal]");
  EXPECT_EQ(run_js(view, "return String(document.querySelector('[role=progressbar]'));"), "null");
  dialogs().hold_answers = false;
  std::exchange(dialogs().held, {}).front()(false);
  ASSERT_EQ(wait_for_notice("Dışa aktarma iptal edildi."), "ok");
  ASSERT_EQ(wait_in_page(view, "!document.querySelector('.primary').disabled"), "ok");
  EXPECT_EQ(run_js(view, "return document.querySelector('.notice').className;"), "notice info");
  EXPECT_EQ(test::read_file(exported), "kullanıcının değişikliği");

  // A yes repeats the call with overwrite, which replaces the file.
  ASSERT_TRUE(export_from_page(true, 5));
  ASSERT_EQ(wait_for_notice(done_text), "ok");
  EXPECT_EQ(dialogs().calls.size(), 5u);
  EXPECT_EQ(test::read_file(exported), "gizli içerik");
  EXPECT_EQ(test::list_folder(out), std::vector<std::string>{"belge.txt"});
}

TEST_F(Harness, HidingTheVaultWindowHidesThePageAndEmptiesThePassphrase) {
  WebKitWebView* view = open_vault();
  ASSERT_EQ(type_passphrase(view, "uzun bir parola"), "typed");
  EXPECT_EQ(run_js(view, "return document.visibilityState;"), "visible");
  EXPECT_EQ(invoke(view, "window.hide"), "ok null");
  EXPECT_FALSE(gtk_widget_get_visible(shell->window_widget("vault")));
  EXPECT_EQ(wait_in_page(view, "document.visibilityState === 'hidden'"), "ok");
  EXPECT_EQ(wait_in_page(view,
                         "document.getElementById('passphrase').value === '' &&"
                         " !document.getElementById('passphrase-repeat')"),
            "ok");
}

}  // namespace
}  // namespace dervalon::shell

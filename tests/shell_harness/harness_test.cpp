// The real GTK/WebKitGTK shell in this process, under a virtual display: pages
// are loaded for real and driven with JavaScript, while dialogs are scripted.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>

#include "local_ai/test_http_server.hpp"
#include "shell/pages/pages.hpp"
#include "shell/platform/gtk/gtk_shell.hpp"
#include "shell/windows.hpp"
#include "support/temp_dirs.hpp"
#include "tests/shell/fake_shell.hpp"

namespace dervalon::shell {
namespace {

using local_ai::testing::TestHttpServer;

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

bool wait_loaded(WebKitWebView* view) {
  return run_until([view] {
    return view != nullptr && !webkit_web_view_is_loading(view) &&
           webkit_web_view_get_uri(view) != nullptr;
  });
}

// Runs an async function body in the page and gives its result as text, or
// "error: …" when it throws.
std::string run_js(WebKitWebView* view, const std::string& body) {
  struct Result {
    bool done = false;
    std::string text;
  } result;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        auto* out = static_cast<Result*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), async, &error);
        if (value == nullptr) {
          out->text = std::string("error: ") + (error ? error->message : "?");
          if (error) g_error_free(error);
        } else {
          char* text = jsc_value_to_string(value);
          out->text = text;
          g_free(text);
          g_object_unref(value);
        }
        out->done = true;
      },
      &result);
  if (!run_until([&] { return result.done; })) return "error: timed out";
  return result.text;
}

// Calls a host command or shell operation through the page-side bridge.
std::string invoke(WebKitWebView* view, const std::string& name, const std::string& args = "{}") {
  return run_js(view, "try { return 'ok ' + JSON.stringify(await window.__DERVALON_INVOKE__('" +
                          name + "', " + args +
                          ")); } catch (e) { return 'rejected ' + (e instanceof Error ? e.name + ': ' + e.message : JSON.stringify(e)); }");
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
  EXPECT_EQ(dialogs().calls, (std::vector<std::string>{"confirm@vault:Emin misiniz?", "folder@vault"}));

  ::setenv("DERVALON_WEB_URL", "about:blank", 1);
  EXPECT_EQ(invoke(view, "open_workspace_window"), "ok null");
  EXPECT_TRUE(shell->has_window("main"));
}

TEST_F(Harness, BuiltInPagesRunUnderTheirContentPolicy) {
  WebKitWebView* view = open_vault();
  EXPECT_EQ(run_js(view, "return (await fetch('/index.html')).headers.get('content-security-policy');"),
            pages::served_policy());
  // A deep link falls back to the vault page, with its policy.
  EXPECT_EQ(run_js(view, "return (await fetch('/deep/link')).headers.get('content-security-policy');"),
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

TEST_F(Harness, CallsWithoutTheKeyGetNoReplyAndRunNothing) {
  WebKitWebView* view = open_vault();
  for (const std::string message :
       {"JSON.stringify({key: 'wrong', name: 'vault_delete', args: {id: 'x'}})",
        "JSON.stringify({name: 'vault_delete', args: {id: 'x'}})",
        "{name: 'vault_delete'}"}) {
    EXPECT_EQ(run_js(view, "return String(await window.webkit.messageHandlers.dervalon.postMessage(" +
                               message + "));"),
              "undefined")
        << message;
  }
  EXPECT_FALSE(std::filesystem::exists(dirs.index()));
}

TEST_F(Harness, RemotePagesAreRefusedEverything) {
  TestHttpServer server(local_ai::testing::reply_with(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
      "<!doctype html><title>remote</title>"
      "<a id='l' target='_blank' href='https://example.com/'>dış bağlantı</a>"));
  ::setenv("DERVALON_WEB_URL", (server.base_url() + "/app").c_str(), 1);
  ASSERT_TRUE(open_workspace_window(*shell));
  WebKitWebView* view = shell->web_view("main");
  ASSERT_TRUE(wait_loaded(view));
  const std::string page = webkit_web_view_get_uri(view);
  EXPECT_EQ(page, server.base_url() + "/app");

  for (const std::string name : {"vault_list", "local_ai_status", "open_vault_window",
                                 "open_workspace_window", "dialog.open", "dialog.confirm",
                                 "window.hide", "opener.open_url"}) {
    EXPECT_EQ(invoke(view, name, "{url: 'https://example.com/'}"),
              "rejected \"Command " + name + " not allowed by ACL\"");
  }
  EXPECT_EQ(probe.calls, 0);
  EXPECT_FALSE(shell->has_window("vault"));
  EXPECT_FALSE(std::filesystem::exists(dirs.vault()));
  EXPECT_TRUE(dialogs().calls.empty());

  // The built-in pages are not served to it, and it cannot navigate to them.
  EXPECT_EQ(run_js(view,
                   "try { await fetch('dervalon://localhost/index.html'); return 'read'; }"
                   " catch (e) { return 'refused'; }"),
            "refused");
  run_js(view, "location.href = 'dervalon://localhost/index.html'; return 1;");
  run_until([] { return false; }, 0.5);
  EXPECT_EQ(webkit_web_view_get_uri(view), page);

  // A target=_blank link never navigates the window itself.
  run_js(view, "document.getElementById('l').click(); return 1;");
  run_until([] { return false; }, 0.5);
  EXPECT_EQ(webkit_web_view_get_uri(view), page);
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
                "  try { if (" + condition + ") return 'ok'; } catch (e) {}"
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
         "input.value = '" + passphrase + "';"
         "input.dispatchEvent(new Event('input', {bubbles: true})); return 1;");
  dialogs().next_path = source.string();
  run_js(view, "document.querySelector('.primary').click(); return 1;");
  ASSERT_EQ(wait_in_page(view, "document.querySelectorAll('.row').length === 1"), "ok");
  EXPECT_EQ(run_js(view, "return document.querySelector('.notice').textContent;"),
            "Belge yerel kasaya şifrelenerek eklendi.");
  EXPECT_NE(run_js(view, "return document.querySelector('.row').textContent;").find("gizli belge.txt"),
            std::string::npos);

  // Export into a folder the picker answers with: the same bytes come back.
  const auto out = dirs.root() / "dışa";
  std::filesystem::create_directory(out);
  dialogs().next_path = out.string();
  run_js(view, "document.querySelector('.row button[title=\"Dışa aktar\"]').click(); return 1;");
  ASSERT_EQ(wait_in_page(view, "document.querySelector('.notice').textContent.startsWith('Belge dışa')"),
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
  EXPECT_NE(dialogs().calls[2].find("\"gizli belge.txt\""), std::string::npos) << dialogs().calls[2];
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

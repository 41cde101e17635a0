// What the in-process tests of the real GTK/WebKitGTK shell share: a loopback
// server of routed answers, running the main loop until something holds, page
// scripts run and awaited, clicks through the X server, and a fixture with the
// shell, a scripted dialog service and a counting local AI probe.
#pragma once
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "shell/pages/pages.hpp"
#include "shell/platform/gtk/gtk_shell.hpp"
#include "shell/platform/linux/single_instance_guard.hpp"
#include "shell/windows.hpp"
#include "support/fake_shell.hpp"
#include "support/routed_server.hpp"
#include "support/temp_dirs.hpp"

namespace dervalon::shell::harness {

using dervalon::test::Connection;
using dervalon::test::html_response;
using dervalon::test::redirect_response;
using dervalon::test::RoutedServer;
using dervalon::test::TestHttpServer;

// Runs the main loop until `done` holds or `seconds` pass; returns whether it held.
inline bool run_until(const std::function<bool()>& done, double seconds = 15) {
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
inline bool load_from(WebKitWebView* view, const RoutedServer& server, const std::string& path) {
  const int before = server.count(path);
  for (int attempt = 0; attempt < 5; ++attempt) {
    webkit_web_view_load_uri(view, (server.origin() + path).c_str());
    if (run_until([&] { return server.count(path) > before; }, 10)) return true;
  }
  return false;
}

inline void pause_for(double seconds) {
  run_until([] { return false; }, seconds);
}

// Clicks the primary button at (x, y) in `window` through the X server, as a user
// would, keeping the main loop running meanwhile. `keys` are held during the click.
inline bool click(GtkWidget* window, int x, int y, const std::string& keys = {}) {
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

// The visible dialogs, and their type names.
inline std::vector<GtkWidget*> visible_dialogs() {
  std::vector<GtkWidget*> found;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* widget = static_cast<GtkWidget*>(item->data);
    if (GTK_IS_DIALOG(widget) && gtk_widget_get_visible(widget)) found.push_back(widget);
  }
  g_list_free(windows);
  return found;
}

inline std::vector<std::string> open_dialogs() {
  std::vector<std::string> names;
  for (GtkWidget* dialog : visible_dialogs()) names.emplace_back(G_OBJECT_TYPE_NAME(dialog));
  return names;
}

inline bool wait_loaded(WebKitWebView* view) {
  return run_until([view] {
    return view != nullptr && !webkit_web_view_is_loading(view) &&
           webkit_web_view_get_uri(view) != nullptr;
  });
}

// Runs an async function body in the page and gives its result as text, or
// "error: …" when it throws.
// `world` names the script world to run in; null for the page's own.
inline std::string run_js(WebKitWebView* view, const std::string& body, double seconds = 15,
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
inline std::string invoke(WebKitWebView* view, const std::string& name,
                          const std::string& args = "{}") {
  return run_js(view, "try { return 'ok ' + JSON.stringify(await window.__DERVALON_INVOKE__('" +
                          name + "', " + args +
                          ")); } catch (e) { return 'rejected ' + (e instanceof Error ? e.name + "
                          "': ' + e.message : JSON.stringify(e)); }");
}

// Types `passphrase` into the vault page's passphrase field and, once the repeat field
// that this brings up is there, into that one too, as adding a document needs. The
// passphrase must hold no single quote or backslash.
inline std::string type_passphrase(WebKitWebView* view, const std::string& passphrase) {
  return run_js(view,
                "const type = (input, text) => {"
                "  input.value = text;"
                "  input.dispatchEvent(new Event('input', {bubbles: true}));"
                "};"
                "for (let i = 0; i < 500 && !document.getElementById('passphrase'); i++)"
                "  await new Promise(r => setTimeout(r, 10));"
                "type(document.getElementById('passphrase'), '" +
                    passphrase +
                    "');"
                    "for (let i = 0; i < 500 && !document.getElementById('passphrase-repeat'); i++)"
                    "  await new Promise(r => setTimeout(r, 10));"
                    "type(document.getElementById('passphrase-repeat'), '" +
                    passphrase + "'); return 'typed';");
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
  // The dialogs the shell shows: scripted answers, or null for GTK's own.
  virtual std::unique_ptr<DialogService> dialog_service() {
    return std::make_unique<test::ScriptedDialogs>();
  }

  void SetUp() override {
    auto created = gtk::GtkShell::create(dirs, dialog_service());
    ASSERT_TRUE(created) << created.error();
    shell = std::move(*created);
    windows = std::make_unique<ShellWindowCommands>(*shell);
    app = std::make_unique<commands::AppHandle>(commands::AppHandle{dirs, *windows, probe});
    bridge = std::make_unique<PageBridge>(*shell, *app, "harness-key-1234");
    shell->set_bridge(bridge.get());
    shell->on_exit([this] { ++exits; });
  }
  void TearDown() override {
    bridge.reset();  // stops its worker while the shell it posts to still lives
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
  // The workspace window on `address`, once its first page has loaded.
  WebKitWebView* open_workspace(const std::string& address) {
    ::setenv("DERVALON_WEB_URL", address.c_str(), 1);
    EXPECT_TRUE(open_workspace_window(*shell));
    WebKitWebView* view = shell->web_view("main");
    EXPECT_TRUE(wait_loaded(view));
    return view;
  }
  GtkWidget* window() { return shell->window_widget("main"); }

  // Puts one document into the vault; returns the index as it then is.
  std::string seed_vault() {
    const auto source = dirs.root() / "belge.txt";
    test::write_file(source, "gizli içerik");
    rapidjson::Document args;
    const std::string text =
        R"({"path":")" + source.string() + R"(","passphrase":"uzun bir parola"})";
    args.Parse(text.c_str());
    bool imported = false;
    EXPECT_TRUE(
        commands::dispatch("vault_import_file", args, *app,
                           [&](const commands::Reply& reply) { imported = reply.success; }));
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
      EXPECT_EQ(test::vault_files(dirs.vault()).size(), 2u);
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

}  // namespace dervalon::shell::harness

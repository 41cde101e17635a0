#include "shell/platform/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "base/json_string.hpp"
#include "base/log.hpp"
#include "dervalon/identity.hpp"
#include "shell/pages/permissions.hpp"
#include "shell/platform/gtk/desktop_notifications.hpp"
#include "shell/platform/gtk/glib_holders.hpp"
#include "shell/platform/gtk/guarded.hpp"
#include "shell/platform/gtk/modal_dialogs.hpp"
#include "shell/platform/gtk/page_views.hpp"
#include "shell/platform/gtk/relay_script.hpp"
#include "shell/platform/gtk/tray_icon.hpp"
#include "shell/platform/gtk/tray_support.hpp"
#include "shell/platform/gtk/web_sandbox.hpp"
#include "shell/platform/gtk/workspace_chrome.hpp"

namespace dervalon::shell::gtk {

// One open window: its widget, its web view and the data its signal handlers use.
struct GtkShell::Window {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWidget* widget = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  gulong message_handler = 0;
  gulong destroy_handler = 0;
  bool builtin = false;  // shows the built-in pages, with the page bridge
  // What a window of a remote address offers around its page.
  std::unique_ptr<WorkspaceChrome> chrome;
};

namespace {

using ScriptReplyPtr =
    std::unique_ptr<WebKitScriptMessageReply, Releaser<webkit_script_message_reply_unref>>;
using UserScriptPtr = std::unique_ptr<WebKitUserScript, Releaser<webkit_user_script_unref>>;

std::string page_uri(const std::string& path) {
  return std::string(pages::page_origin) + "/" + path;
}

// The length of a string value in UTF-16 code units, found without converting
// the string: a message too large for the bridge is dropped before it is copied.
double string_length(JSCValue* value) {
  JSCContext* context = jsc_value_get_context(value);
  const GObjectPtr<JSCValue> length_of(jsc_context_evaluate(context, "(text) => text.length", -1));
  const GObjectPtr<JSCValue> length(
      jsc_value_function_call(length_of.get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
  return jsc_value_is_number(length.get()) ? jsc_value_to_double(length.get()) : -1;
}

// A page call posted to the message handler of a window that shows a built-in
// page (no other window has one); answered through `reply`.
gboolean script_message_cb(WebKitUserContentManager* /*manager*/, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<GtkShell::Window*>(data);
  guarded("page call", [&] {
    PageBridge* bridge = window->shell->bridge();
    if (bridge == nullptr || !jsc_value_is_string(value)) {
      base::log_warning("page call ignored: not a call message");
      return;
    }
    // Every UTF-16 unit takes at least one byte in UTF-8.
    const double length = string_length(value);
    if (length < 0 || length > static_cast<double>(max_page_message_bytes)) {
      base::log_warning("page call ignored: message too large");
      return;
    }
    const GCharPtr text(jsc_value_to_string(value));
    const std::string message(text.get());
    const CallerPage caller{window->label, pages::PageKind::local};
    // The answer holds the reply and its context until it is given, or dropped
    // unanswered.
    GObjectPtr<JSCContext> context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
    ScriptReplyPtr held_reply(webkit_script_message_reply_ref(reply));
    bridge->handle(
        message, caller,
        [reply = std::move(held_reply),
         context = std::move(context)](const commands::Reply& answer) {
          // The reply goes back as a string that the page parses as JSON: data,
          // never code.
          const std::string encoded = encode_reply(answer);
          const GObjectPtr<JSCValue> result(jsc_value_new_string(context.get(), encoded.c_str()));
          webkit_script_message_reply_return_value(reply.get(), result.get());
        });
  });
  return TRUE;
}

// Adds a script to the top frame of every page, in the page's own script world
// or, with `world`, in a world of its own that page scripts cannot reach.
void add_top_frame_script(WebKitUserContentManager* content, const std::string& source,
                          const char* world = nullptr) {
  const UserScriptPtr script(
      world != nullptr
          ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             nullptr, nullptr)
          : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

// The user closes the window: the shell's close handler may keep it (and quit).
gboolean window_delete_cb(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
  auto* window = static_cast<GtkShell::Window*>(data);
  gboolean keep = FALSE;
  guarded("window closing", [&] {
    const std::string label = window->label;
    keep = window->shell->may_close(label) ? FALSE : TRUE;
  });
  return keep;
}

void window_destroy_cb(GtkWidget* /*widget*/, gpointer data) {
  auto* window = static_cast<GtkShell::Window*>(data);
  guarded("window closed", [&] {
    // Copy the label: forgetting the window frees `window`.
    const std::string label = window->label;
    // The import or export the window's page started ends with it, leaving nothing.
    if (PageBridge* bridge = window->shell->bridge()) bridge->window_closed(label);
    window->shell->exit_if_last(label);
  });
}

}  // namespace

GtkShell::GtkShell(std::unique_ptr<DialogService> dialogs)
    : m_dialogs(std::move(dialogs)), m_notifications(std::make_unique<DesktopNotifications>()) {}

GtkShell::~GtkShell() {
  for (auto& [label, window] : m_windows) {
    window->chrome.reset();
    if (window->destroy_handler != 0) {
      g_signal_handler_disconnect(window->widget, window->destroy_handler);
    }
    if (window->message_handler != 0) {
      g_signal_handler_disconnect(window->content, window->message_handler);
    }
    gtk_widget_destroy(window->widget);
  }
  m_windows.clear();
}

std::expected<std::unique_ptr<GtkShell>, std::string> GtkShell::create(
    const vault::AppDirs& dirs, std::unique_ptr<DialogService> dialogs) {
  // The windows' class (WM_CLASS) is the application identifier: the desktop entry names
  // it as StartupWMClass, so launchers and docks match the windows to the entry.
  const std::string program_class(identity::identifier);
  g_set_prgname(program_class.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("cannot open the display"));
  }
  gdk_set_program_class(program_class.c_str());
  // Nothing the user picks goes into the desktop's list of recently used files
  // (recently-used.xbel): not the documents put into the vault, nor the folders they
  // are exported to. GTK's own file choosers, and those WebKit opens for a page, heed it.
  g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
  // The application icon is every window's default icon.
  if (auto images = tray::AppIconImages::load()) tray::install_default_window_icon(*images);
  std::unique_ptr<GtkShell> shell(new GtkShell(std::move(dialogs)));
  if (!shell->m_dialogs) shell->m_dialogs = std::make_unique<GtkDialogService>(*shell);
  shell->m_builtin_context.reset(new_builtin_page_context());
  // The workspace keeps its cookies, site storage and cache like a browser, under
  // the application's own folders.
  std::optional<std::string> web_data;
  if (auto data = dirs.data_dir()) web_data = (*data / "web").string();
  const std::string web_cache =
      (std::filesystem::path(g_get_user_cache_dir()) / std::string(identity::identifier) / "web")
          .string();
  shell->m_remote_context.reset(new_remote_page_context(web_data, web_cache));
  // Both contexts start their web processes in the sandbox. Where it cannot start,
  // remote pages are not shown at all, and the window says why; the built-in
  // pages are the program's own and still work.
  const WebSandbox sandbox = choose_web_sandbox();
  if (!sandbox.enabled) base::log_warning("the web sandbox is turned off");
  if (sandbox.problem) {
    shell->m_sandbox_problem = web_sandbox_problem_text(*sandbox.problem);
    base::log_warning(*shell->m_sandbox_problem);
  }
  // The remote context keeps the sandbox on even then: a load that slipped through
  // would fail rather than run outside it.
  webkit_web_context_set_sandbox_enabled(shell->m_builtin_context.get(),
                                         sandbox.enabled && !sandbox.problem ? TRUE : FALSE);
  webkit_web_context_set_sandbox_enabled(shell->m_remote_context.get(),
                                         sandbox.enabled ? TRUE : FALSE);
  return shell;
}

void GtkShell::on_started(std::move_only_function<void()> step) { m_started = std::move(step); }

void GtkShell::on_exit(std::move_only_function<void()> cleanup) {
  m_exit_cleanups.push_back(std::move(cleanup));
}

int GtkShell::run() {
  m_running = true;
  if (m_started) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* shell = static_cast<GtkShell*>(data);
          guarded("start-up", [&] {
            auto step = std::move(shell->m_started);
            if (step) step();
          });
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  if (!m_exiting) gtk_main();
  m_running = false;
  return m_exit_code;
}

void GtkShell::exit(int code) {
  if (m_exiting) return;
  m_exiting = true;
  m_exit_code = code;
  // Exit clean-up: the tray icon goes, every window is hidden.
  for (auto& cleanup : m_exit_cleanups) cleanup();
  for (auto& [label, window] : m_windows) gtk_widget_hide(window->widget);
  // A modal dialog (print, file chooser, save, a question) runs a loop of its own
  // that would keep the process alive: cancel each, as its own Cancel button does.
  cancel_open_dialogs();
  if (m_running && gtk_main_level() > 0) {
    gtk_main_quit();
    end_process_soon(code);
  }
}

void GtkShell::exit_if_last(const std::string& label) {
  forget_window(label);
  // The process ends with the last window; hidden windows still count.
  if (m_windows.empty() && !m_exiting) exit(0);
}

void GtkShell::forget_window(const std::string& label) {
  const auto found = m_windows.find(label);
  if (found == m_windows.end()) return;
  Window& window = *found->second;
  if (window.message_handler != 0)
    g_signal_handler_disconnect(window.content, window.message_handler);
  m_windows.erase(found);
}

bool GtkShell::tray_icon_shown() const { return m_tray != nullptr && m_tray->shown(); }

bool GtkShell::other_window_visible(std::string_view label) const {
  return std::ranges::any_of(m_windows, [label](const auto& entry) {
    return entry.first != label && gtk_widget_get_visible(entry.second->widget) != FALSE;
  });
}

GtkShell::Window* GtkShell::find(std::string_view label) const {
  const auto found = m_windows.find(label);
  return found == m_windows.end() ? nullptr : found->second.get();
}

bool GtkShell::has_window(std::string_view label) const { return find(label) != nullptr; }

std::expected<void, std::string> GtkShell::create_window(const WindowSettings& settings) {
  if (m_bridge == nullptr) return std::unexpected(std::string("page bridge is not set up"));
  if (has_window(settings.label)) {
    return std::unexpected("a window labelled " + settings.label + " already exists");
  }
  auto window = std::make_unique<Window>();
  window->shell = this;
  window->label = settings.label;

  // Trust follows from what the window was created to show: only a window of the
  // built-in pages gets the page bridge, its key and the private scheme.
  // Held here until the view takes its own reference.
  const GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  window->content = content.get();
  window->builtin = settings.content.kind == PageContent::Kind::builtin_page;
  if (window->builtin) {
    window->message_handler = g_signal_connect(
        window->content,
        ("script-message-with-reply-received::" + std::string(message_handler_name)).c_str(),
        G_CALLBACK(script_message_cb), window.get());
    // The handler exists only in the bridge's own script world: page scripts,
    // frames included, cannot post to it.
    const std::string world(bridge_script_world);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            window->content, std::string(message_handler_name).c_str(), world.c_str())) {
      return std::unexpected(std::string("cannot register the page-call handler"));
    }
    add_top_frame_script(window->content, bridge_world_script(m_bridge->key()), world.c_str());
    add_top_frame_script(window->content, bridge_page_script(m_bridge->key().size()));
    window->view = new_builtin_page_view(m_builtin_context.get(), window->content);
  } else {
    add_top_frame_script(window->content, denied_bridge_script());
    window->view = new_remote_page_view(m_remote_context.get(), window->content);
  }

  window->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window->widget);
  gtk_window_set_title(gtk_window, settings.title.c_str());
  gtk_window_set_default_size(gtk_window, settings.width, settings.height);
  gtk_window_set_resizable(gtk_window, settings.resizable ? TRUE : FALSE);
  GdkGeometry geometry{};
  geometry.min_width = settings.min_width;
  geometry.min_height = settings.min_height;
  gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  if (settings.content.kind == PageContent::Kind::builtin_page) {
    gtk_container_add(GTK_CONTAINER(window->widget), GTK_WIDGET(window->view));
  } else {
    const std::string label = settings.label;
    window->chrome = std::make_unique<WorkspaceChrome>(
        gtk_window, window->view, settings.label, settings.content.target,
        WorkspaceChrome::Services{
            .shell = *this, .notifications = *m_notifications, .raise = [this, label] {
              (void)show_window(label);
              (void)restore_window(label);
              (void)focus_window(label);
            }});
  }
  window->destroy_handler =
      g_signal_connect(window->widget, "destroy", G_CALLBACK(window_destroy_cb), window.get());
  g_signal_connect(window->widget, "delete-event", G_CALLBACK(window_delete_cb), window.get());

  const std::string address = settings.content.kind == PageContent::Kind::builtin_page
                                  ? page_uri(settings.content.target)
                                  : settings.content.target;
  if (window->chrome != nullptr && m_sandbox_problem) {
    window->chrome->refuse_to_load(*m_sandbox_problem);
  } else {
    webkit_web_view_load_uri(window->view, address.c_str());
  }
  gtk_widget_show_all(window->widget);
  gtk_window_present(gtk_window);
  m_windows.emplace(settings.label, std::move(window));
  return {};
}

std::expected<void, std::string> GtkShell::show_window(std::string_view label) {
  Window* window = find(label);
  if (window == nullptr) return std::unexpected("no window labelled " + std::string(label));
  gtk_widget_show(window->widget);
  return {};
}

std::expected<void, std::string> GtkShell::restore_window(std::string_view label) {
  Window* window = find(label);
  if (window == nullptr) return std::unexpected("no window labelled " + std::string(label));
  gtk_window_deiconify(GTK_WINDOW(window->widget));
  return {};
}

std::expected<void, std::string> GtkShell::focus_window(std::string_view label) {
  Window* window = find(label);
  if (window == nullptr) return std::unexpected("no window labelled " + std::string(label));
  gtk_window_present(GTK_WINDOW(window->widget));
  return {};
}

std::expected<void, std::string> GtkShell::hide_window(std::string_view label) {
  Window* window = find(label);
  if (window == nullptr) return std::unexpected("no window labelled " + std::string(label));
  gtk_widget_hide(window->widget);
  return {};
}

bool GtkShell::is_away_from_home(std::string_view label) const {
  Window* window = find(label);
  return window != nullptr && window->chrome != nullptr && window->chrome->is_away_from_home();
}

void GtkShell::go_home(std::string_view label) {
  Window* window = find(label);
  if (window != nullptr && window->chrome != nullptr) window->chrome->go_home();
}

std::expected<void, std::string> GtkShell::open_with_system(std::string_view address) {
  if (!pages::opener_address_allowed(address)) {
    return std::unexpected("not allowed to open " + std::string(address));
  }
  GErrorHolder error;
  const std::string uri(address);
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out())) {
    return std::unexpected(error.message("cannot open " + uri));
  }
  return {};
}

void GtkShell::post_to_ui(std::move_only_function<void()> work) {
  struct Posted {
    std::weak_ptr<bool> alive;
    std::move_only_function<void()> work;
  };
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* posted = static_cast<Posted*>(data);
        if (!posted->alive.expired()) guarded("posted work", [&] { posted->work(); });
        return G_SOURCE_REMOVE;
      },
      new Posted{m_alive, std::move(work)},
      [](gpointer data) { delete static_cast<Posted*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

void GtkShell::send_page_event(std::string_view label, std::string_view event,
                               std::string_view detail) {
  Window* window = find(label);
  if (window == nullptr || !window->builtin) return;
  // Both texts go into the script as JSON string literals: data, never code.
  const std::string script = "document.dispatchEvent(new CustomEvent(" + base::json_string(event) +
                             ", {detail: " + base::json_string(detail) + "}));";
  const std::string world(bridge_script_world);
  webkit_web_view_evaluate_javascript(window->view, script.c_str(), -1, world.c_str(), nullptr,
                                      nullptr, nullptr, nullptr);
}

WebKitWebView* GtkShell::web_view(std::string_view label) const {
  Window* window = find(label);
  return window == nullptr ? nullptr : window->view;
}

GtkWidget* GtkShell::window_widget(std::string_view label) const {
  Window* window = find(label);
  return window == nullptr ? nullptr : window->widget;
}

namespace {

using PathAnswer = std::move_only_function<void(std::optional<std::string>)>;
using PathsAnswer = std::move_only_function<void(std::optional<std::vector<std::string>>)>;
using CheckedAnswer = std::move_only_function<void(bool accepted, bool checked)>;

// Shows `chooser` modally and answers `done` once with the chosen paths, in the order
// the chooser gives them, or with nothing when the user cancels. The response handler's
// closure owns `done`; the chooser holds itself until it has answered.
void run_file_chooser(GObjectPtr<GtkFileChooserNative> chooser, PathsAnswer done) {
  connect_owning(chooser.get(), "response",
                 G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                   // The chooser's own reference goes once it has answered.
                   const GObjectPtr<GtkNativeDialog> answered(dialog);
                   guarded("file dialog", [&] {
                     std::optional<std::vector<std::string>> paths;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       paths.emplace();
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                       for (GSList* file = files; file != nullptr; file = file->next) {
                         paths->emplace_back(static_cast<const char*>(file->data));
                       }
                       g_slist_free_full(files, g_free);
                       if (paths->empty()) paths.reset();
                     }
                     auto& answer = *static_cast<PathsAnswer*>(data);
                     if (answer) std::exchange(answer, nullptr)(std::move(paths));
                   });
                 }),
                 std::make_unique<PathsAnswer>(std::move(done)));
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(chooser.release());
  gtk_native_dialog_set_modal(dialog, TRUE);
  gtk_native_dialog_show(dialog);
}

// The first of the chosen paths, for the pickers of one path.
PathsAnswer first_path(PathAnswer done) {
  return [done = std::move(done)](std::optional<std::vector<std::string>> paths) mutable {
    done(paths ? std::optional<std::string>(paths->front()) : std::nullopt);
  };
}

// A modal question with our own buttons and, when `check` is not empty, a check box
// under the message.
void ask(GtkWidget* parent, const std::string& title, const std::string& message,
         const ConfirmButtons& buttons, const std::string& check, CheckedAnswer done) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr, GTK_DIALOG_MODAL,
                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", message.c_str());
  // Buttons of our own: GTK's stock ones follow the desktop's language, not the
  // program's. Labels are shown as written, underscores included.
  const std::pair<const std::string*, gint> labelled[] = {{&buttons.cancel, GTK_RESPONSE_CANCEL},
                                                          {&buttons.accept, GTK_RESPONSE_OK}};
  for (const auto& [label, response] : labelled) {
    GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), label->c_str(), response);
    gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
  }
  if (!check.empty()) {
    GtkWidget* box = gtk_check_button_new_with_label(check.c_str());
    gtk_container_add(
        GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), box);
    gtk_widget_show(box);
    g_object_set_data(G_OBJECT(dialog), "dervalon-check", box);
  }
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // The handler's closure owns `done`: it goes with the dialog, however the dialog ends.
  connect_owning(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        auto& answer = *static_cast<CheckedAnswer*>(data);
        guarded("confirmation", [&] {
          auto* box = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(self), "dervalon-check"));
          const bool checked =
              box != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(box)) != FALSE;
          if (answer) std::exchange(answer, nullptr)(response == GTK_RESPONSE_OK, checked);
        });
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      std::make_unique<CheckedAnswer>(std::move(done)));
  gtk_widget_show(dialog);
}

}  // namespace

void GtkDialogService::pick_path(std::string_view parent_label, bool folder, std::string title,
                                 PathAnswer done) {
  GtkWidget* parent = m_shell.window_widget(parent_label);
  GObjectPtr<GtkFileChooserNative> chooser(gtk_file_chooser_native_new(
      title.empty() ? (folder ? "Klasör seç" : "Dosya seç") : title.c_str(),
      parent ? GTK_WINDOW(parent) : nullptr,
      folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Seç",
      "_İptal"));
  // Not the program's working folder: the user's home, or where the user went last.
  const std::string start = m_last_folder->empty() ? g_get_home_dir() : *m_last_folder;
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser.get()), start.c_str());
  run_file_chooser(std::move(chooser),
                   first_path([last = m_last_folder, folder,
                               done = std::move(done)](std::optional<std::string> path) mutable {
                     if (path) {
                       // A chosen folder is where the next picker starts; for a file, the
                       // folder it is in.
                       *last = folder ? *path : std::filesystem::path(*path).parent_path().string();
                     }
                     done(std::move(path));
                   }));
}

void GtkDialogService::pick_files(std::string_view parent_label, std::string title,
                                  PathsAnswer done) {
  GtkWidget* parent = m_shell.window_widget(parent_label);
  GObjectPtr<GtkFileChooserNative> chooser(gtk_file_chooser_native_new(
      title.empty() ? "Dosya seç" : title.c_str(), parent ? GTK_WINDOW(parent) : nullptr,
      GTK_FILE_CHOOSER_ACTION_OPEN, "_Seç", "_İptal"));
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser.get()), TRUE);
  const std::string start = m_last_folder->empty() ? g_get_home_dir() : *m_last_folder;
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser.get()), start.c_str());
  run_file_chooser(std::move(chooser), [last = m_last_folder, done = std::move(done)](
                                           std::optional<std::vector<std::string>> paths) mutable {
    if (paths) *last = std::filesystem::path(paths->front()).parent_path().string();
    done(std::move(paths));
  });
}

void GtkDialogService::pick_save_path(std::string_view parent_label, std::string folder,
                                      std::string name, PathAnswer done) {
  GtkWidget* parent = m_shell.window_widget(parent_label);
  GObjectPtr<GtkFileChooserNative> chooser(
      gtk_file_chooser_native_new("Farklı kaydet", parent ? GTK_WINDOW(parent) : nullptr,
                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Kaydet", "_İptal"));
  GtkFileChooser* file_chooser = GTK_FILE_CHOOSER(chooser.get());
  // The dialog asks before it lets an existing file be chosen.
  gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
  gtk_file_chooser_set_current_folder(file_chooser, folder.c_str());
  gtk_file_chooser_set_current_name(file_chooser, name.c_str());
  run_file_chooser(std::move(chooser), first_path(std::move(done)));
}

void GtkDialogService::confirm(std::string_view parent_label, std::string title,
                               std::string message, ConfirmButtons buttons,
                               std::move_only_function<void(bool)> done) {
  ask(m_shell.window_widget(parent_label), title, message, buttons, {},
      [done = std::move(done)](bool accepted, bool /*checked*/) mutable { done(accepted); });
}

void GtkDialogService::confirm_with_check(std::string_view parent_label, std::string title,
                                          std::string message, ConfirmButtons buttons,
                                          std::string check, CheckedAnswer done) {
  ask(m_shell.window_widget(parent_label), title, message, buttons, check, std::move(done));
}

}  // namespace dervalon::shell::gtk

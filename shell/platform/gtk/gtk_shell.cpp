#include "shell/platform/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <iostream>

#include "dervalon/identity.hpp"
#include "shell/pages/pages.hpp"
#include "shell/pages/permissions.hpp"
#include "shell/platform/gtk/guarded.hpp"
#include "shell/platform/gtk/tray_support.hpp"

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
};

namespace {

constexpr const char* message_handler_name = "dervalon";

// A URI that is neither a built-in page nor empty or about:blank, which a view
// shows before its first load.
bool is_remote_view_uri(const char* uri) {
  if (uri == nullptr || uri[0] == '\0') return false;
  const std::string_view text(uri);
  if (text == "about:blank") return false;
  return !pages::is_local_page_uri(text);
}

std::string page_uri(const std::string& path) {
  return std::string(pages::page_origin) + "/" + path;
}

// Serves the built-in pages on the private scheme, only to views that show a
// built-in page themselves (or have not loaded anything yet).
void page_request_cb(WebKitURISchemeRequest* request, gpointer /*data*/) {
  guarded("page request", [&] {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (view == nullptr || is_remote_view_uri(webkit_web_view_get_uri(view))) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                                          "built-in pages are not served to remote pages");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto page = pages::serve_page(webkit_uri_scheme_request_get_path(request));
    if (!page) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, page.error().c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    GBytes* bytes = g_bytes_new(page->bytes.data(), page->bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(page->bytes.size()));
    const std::string content_type(page->content_type);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    if (page->content_security_policy) {
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, std::string(pages::policy_header_name).c_str(),
                                  page->content_security_policy->c_str());
      webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  });
}

void ensure_page_scheme() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, std::string(pages::page_scheme).c_str(),
                                         page_request_cb, nullptr, nullptr);
}

// A page call posted to the message handler; answered through `reply`.
gboolean script_message_cb(WebKitUserContentManager* /*manager*/, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<GtkShell::Window*>(data);
  guarded("page call", [&] {
    PageBridge* bridge = window->shell->bridge();
    if (bridge == nullptr || !jsc_value_is_string(value)) {
      std::cerr << "dervalon: page call ignored: not a call message" << std::endl;
      return;
    }
    char* text = jsc_value_to_string(value);
    const std::string message(text);
    g_free(text);
    const char* uri = webkit_web_view_get_uri(window->view);
    CallerPage caller{window->label, uri ? uri : ""};
    JSCContext* context = jsc_value_get_context(value);
    g_object_ref(context);
    webkit_script_message_reply_ref(reply);
    const bool taken = bridge->handle(message, caller, [reply, context](commands::Reply answer) {
      // The reply goes back as a string that the page parses as JSON: data, never code.
      const std::string encoded = encode_reply(answer);
      JSCValue* result = jsc_value_new_string(context, encoded.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
    if (!taken) {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    }
  });
  return TRUE;
}

// Keeps remote pages away from the built-in pages' origin.
gboolean decide_policy_cb(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer /*data*/) {
  gboolean handled = FALSE;
  guarded("navigation policy", [&] {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* target = webkit_uri_request_get_uri(request);
    if (target != nullptr && pages::is_local_page_uri(target) &&
        is_remote_view_uri(webkit_web_view_get_uri(view))) {
      webkit_policy_decision_ignore(decision);
      handled = TRUE;
    }
  });
  return handled;
}

void window_destroy_cb(GtkWidget* /*widget*/, gpointer data) {
  auto* window = static_cast<GtkShell::Window*>(data);
  guarded("window closed", [&] {
    // Copy the label: forgetting the window frees `window`.
    const std::string label = window->label;
    window->shell->exit_if_last(label);
  });
}

}  // namespace

GtkShell::GtkShell(const vault::AppDirs& dirs, std::unique_ptr<DialogService> dialogs)
    : m_dirs(dirs), m_dialogs(std::move(dialogs)) {}

GtkShell::~GtkShell() {
  for (auto& [label, window] : m_windows) {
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
  // The application icon is every window's default icon.
  if (auto images = tray::AppIconImages::load()) tray::install_default_window_icon(*images);
  std::unique_ptr<GtkShell> shell(new GtkShell(dirs, std::move(dialogs)));
  if (!shell->m_dialogs) shell->m_dialogs = std::make_unique<GtkDialogService>(*shell);
  ensure_page_scheme();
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
  if (m_running && gtk_main_level() > 0) gtk_main_quit();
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
  if (window.message_handler != 0) g_signal_handler_disconnect(window.content, window.message_handler);
  m_windows.erase(found);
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

  window->content = webkit_user_content_manager_new();
  window->message_handler = g_signal_connect(
      window->content,
      (std::string("script-message-with-reply-received::") + message_handler_name).c_str(),
      G_CALLBACK(script_message_cb), window.get());
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          window->content, message_handler_name, nullptr)) {
    g_object_unref(window->content);
    return std::unexpected(std::string("cannot register the page-call handler"));
  }
  for (const std::string& source : {bridge_script(m_bridge->key()), link_interception_script()}) {
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(window->content, script);
    webkit_user_script_unref(script);
  }

  window->view =
      WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(window->content));
  g_object_unref(window->content);  // the view holds it now
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(decide_policy_cb), nullptr);

  window->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window->widget);
  gtk_window_set_title(gtk_window, settings.title.c_str());
  gtk_window_set_default_size(gtk_window, settings.width, settings.height);
  gtk_window_set_resizable(gtk_window, settings.resizable ? TRUE : FALSE);
  GdkGeometry geometry{};
  geometry.min_width = settings.min_width;
  geometry.min_height = settings.min_height;
  gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window->widget), GTK_WIDGET(window->view));
  window->destroy_handler =
      g_signal_connect(window->widget, "destroy", G_CALLBACK(window_destroy_cb), window.get());

  const std::string address = settings.content.kind == PageContent::Kind::builtin_page
                                  ? page_uri(settings.content.target)
                                  : settings.content.target;
  webkit_web_view_load_uri(window->view, address.c_str());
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

std::expected<void, std::string> GtkShell::open_with_system(std::string_view address) {
  if (!pages::opener_address_allowed(address)) {
    return std::unexpected("not allowed to open " + std::string(address));
  }
  GError* error = nullptr;
  const std::string uri(address);
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string text = error != nullptr ? error->message : "cannot open " + uri;
    if (error != nullptr) g_error_free(error);
    return std::unexpected(text);
  }
  return {};
}

WebKitWebView* GtkShell::web_view(std::string_view label) const {
  Window* window = find(label);
  return window == nullptr ? nullptr : window->view;
}

GtkWidget* GtkShell::window_widget(std::string_view label) const {
  Window* window = find(label);
  return window == nullptr ? nullptr : window->widget;
}

void GtkDialogService::pick_path(std::string_view parent_label, bool folder, std::string title,
                                 std::move_only_function<void(std::optional<std::string>)> done) {
  GtkWidget* parent = m_shell.window_widget(parent_label);
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.empty() ? (folder ? "Klasör seç" : "Dosya seç") : title.c_str(),
      parent ? GTK_WINDOW(parent) : nullptr,
      folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Seç",
      "_İptal");
  auto* callback = new std::move_only_function<void(std::optional<std::string>)>(std::move(done));
  g_signal_connect(chooser, "response",
                   G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     std::unique_ptr<std::move_only_function<void(std::optional<std::string>)>>
                         answer(static_cast<std::move_only_function<void(std::optional<std::string>)>*>(data));
                     guarded("file dialog", [&] {
                       std::optional<std::string> path;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                         if (file != nullptr) path = file;
                         g_free(file);
                       }
                       (*answer)(std::move(path));
                     });
                     g_object_unref(dialog);
                   }),
                   callback);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void GtkDialogService::confirm(std::string_view parent_label, std::string title,
                               std::string message, std::move_only_function<void(bool)> done) {
  GtkWidget* parent = m_shell.window_widget(parent_label);
  GtkWidget* dialog = gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr,
                                             GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_OK_CANCEL, "%s", message.c_str());
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  auto* callback = new std::move_only_function<void(bool)>(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                     std::unique_ptr<std::move_only_function<void(bool)>> answer(
                         static_cast<std::move_only_function<void(bool)>*>(data));
                     guarded("confirmation", [&] { (*answer)(response == GTK_RESPONSE_OK); });
                     gtk_widget_destroy(GTK_WIDGET(self));
                   }),
                   callback);
  gtk_widget_show(dialog);
}

}  // namespace dervalon::shell::gtk

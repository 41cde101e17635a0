#include "shell/platform/gtk/workspace_chrome.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include "base/log.hpp"
#include "shell/platform/gtk/find_bar.hpp"
#include "shell/platform/gtk/glib_holders.hpp"
#include "shell/platform/gtk/guarded.hpp"
#include "shell/platform/gtk/notice_bar.hpp"
#include "shell/platform/gtk/script_dialogs.hpp"
#include "shell/platform/gtk/workspace_downloads.hpp"
#include "shell/platform/gtk/workspace_engine.hpp"
#include "shell/platform/gtk/workspace_events.hpp"

namespace dervalon::shell::gtk {
namespace {

constexpr const char* chrome_key = "dervalon-workspace-chrome";
constexpr double zoom_step = 0.1;
constexpr double zoom_min = 0.3;
constexpr double zoom_max = 3.0;
using Clock = std::chrono::steady_clock;
// How long after a click or key press a page's print() counts as the user's. A
// busy web process may take a while to run the page's handler; each action opens
// at most one print dialog.
constexpr auto print_action_window = std::chrono::seconds(5);
// The mouse's back and forward buttons.
constexpr guint back_button = 8;
constexpr guint forward_button = 9;

}  // namespace

// The parts are made in this order and go in the reverse one: the events and the
// downloads stop telling the policy before it goes, and the policy goes before the
// engine it drives.
struct WorkspaceChrome::State {
  State(GtkWindow* gtk_window, WebKitWebView* web_view, std::string label, std::string home,
        Services& services)
      : window(gtk_window),
        view(web_view),
        find_bar(web_view),
        script_dialogs(gtk_window),
        engine({.view = web_view,
                .label = std::move(label),
                .shell = services.shell,
                .notices = notices,
                .script_dialogs = script_dialogs,
                .timer_fired = [this](WorkspaceTimer timer) { policy.timer_fired(timer); }}),
        policy(std::move(home), engine),
        downloads(policy),
        events(web_view, policy, services.notifications, std::move(services.raise)) {}

  GtkWindow* window;
  WebKitWebView* view;
  FindBar find_bar;
  NoticeBar notices;
  ScriptDialogs script_dialogs;
  WebKitWorkspaceEngine engine;
  WorkspacePolicy policy;
  WorkspaceDownloads downloads;
  WorkspaceEvents events;
  std::weak_ptr<State> self;

  // The user's last click or key press, and the one a print dialog was opened for.
  std::optional<Clock::time_point> last_user_action;
  std::optional<Clock::time_point> action_printed_for;
  bool print_dialog_open = false;

  void user_acted() {
    last_user_action = Clock::now();
    policy.user_acted();
  }

  void zoom_by(double steps) {
    const double now = webkit_web_view_get_zoom_level(view);
    const double next = steps == 0 ? 1.0 : std::clamp(now + steps * zoom_step, zoom_min, zoom_max);
    webkit_web_view_set_zoom_level(view, next);
  }

  // Whether the user's last action may open a print dialog; it may open one.
  [[nodiscard]] bool take_action_for_print() {
    if (!last_user_action || last_user_action == action_printed_for ||
        Clock::now() - *last_user_action > print_action_window) {
      return false;
    }
    action_printed_for = last_user_action;
    return true;
  }

  // One print dialog at a time; a page's print() opens it only right after the
  // user clicked or pressed a key in the window. The dialog runs its own loop.
  void print(WebKitPrintOperation* by_page) {
    if (print_dialog_open) return;
    if (by_page != nullptr && !take_action_for_print()) {
      base::log_warning("print() without a user action ignored");
      return;
    }
    const auto keep = self.lock();
    const GObjectPtr<WebKitPrintOperation> operation(
        by_page != nullptr ? WEBKIT_PRINT_OPERATION(g_object_ref(by_page))
                           : webkit_print_operation_new(view));
    print_dialog_open = true;
    webkit_print_operation_run_dialog(operation.get(), window);
    print_dialog_open = false;
  }

  // Carries out a key of the window's own; false for the page's keys.
  bool press(guint key, guint modifiers) {
    const bool ctrl = modifiers == GDK_CONTROL_MASK;
    const bool alt = modifiers == GDK_MOD1_MASK;
    switch (key) {
      case GDK_KEY_Left:
      case GDK_KEY_KP_Left:
        if (alt) policy.go_back();
        return alt;
      case GDK_KEY_Right:
      case GDK_KEY_KP_Right:
        if (alt) webkit_web_view_go_forward(view);
        return alt;
      case GDK_KEY_F5:
      case GDK_KEY_r:
        if (key == GDK_KEY_F5 ? modifiers != 0 : !ctrl) return false;
        webkit_web_view_reload(view);
        return true;
      case GDK_KEY_plus:
      case GDK_KEY_equal:
      case GDK_KEY_KP_Add:
        if ((modifiers & GDK_CONTROL_MASK) == 0) return false;
        zoom_by(1);
        return true;
      case GDK_KEY_minus:
      case GDK_KEY_KP_Subtract:
        if (ctrl) zoom_by(-1);
        return ctrl;
      case GDK_KEY_0:
      case GDK_KEY_KP_0:
        if (ctrl) zoom_by(0);
        return ctrl;
      case GDK_KEY_p:
        if (ctrl) print(nullptr);
        return ctrl;
      case GDK_KEY_f:
        if (ctrl) find_bar.open();
        return ctrl;
      case GDK_KEY_Escape:
        // Escape closes an open find bar; otherwise it is the page's.
        if (!find_bar.is_open()) return false;
        find_bar.close();
        return true;
      default:
        return false;
    }
  }
};

namespace {

using State = WorkspaceChrome::State;

gboolean key_press_cb(GtkWidget* /*window*/, GdkEventKey* event, gpointer data) {
  auto* state = static_cast<State*>(data);
  gboolean handled = FALSE;
  guarded("key", [&] {
    state->user_acted();
    const guint modifiers =
        event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
    handled = state->press(event->keyval, modifiers) ? TRUE : FALSE;
  });
  return handled;
}

// A click in the page counts as the user's action; the mouse's back and forward
// buttons go back and forward.
gboolean button_press_cb(GtkWidget* /*view*/, GdkEventButton* event, gpointer data) {
  auto* state = static_cast<State*>(data);
  gboolean handled = FALSE;
  guarded("click", [&] {
    state->user_acted();
    if (event->type != GDK_BUTTON_PRESS) return;
    if (event->button == back_button) {
      state->policy.go_back();
      handled = TRUE;
    } else if (event->button == forward_button) {
      webkit_web_view_go_forward(state->view);
      handled = TRUE;
    }
  });
  return handled;
}

// A page's print(): see State::print.
gboolean print_cb(WebKitWebView* /*view*/, WebKitPrintOperation* operation, gpointer data) {
  guarded("print", [&] { static_cast<State*>(data)->print(operation); });
  return TRUE;
}

gboolean scroll_cb(GtkWidget* /*view*/, GdkEventScroll* event, gpointer data) {
  auto* state = static_cast<State*>(data);
  if ((event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask())) !=
      GDK_CONTROL_MASK) {
    return FALSE;
  }
  guarded("zoom", [&] {
    double dy = 0;
    if (event->direction == GDK_SCROLL_UP) dy = -1;
    if (event->direction == GDK_SCROLL_DOWN) dy = 1;
    if (event->direction == GDK_SCROLL_SMOOTH) dy = event->delta_y;
    if (dy != 0) state->zoom_by(dy < 0 ? 1 : -1);
  });
  return TRUE;
}

void context_download_cb(WebKitWebContext* /*context*/, WebKitDownload* download,
                         gpointer /*data*/) {
  guarded("download", [&] {
    WebKitWebView* view = webkit_download_get_web_view(download);
    WorkspaceChrome* chrome = view != nullptr ? WorkspaceChrome::of(view) : nullptr;
    if (chrome == nullptr) {
      // Nothing can ask where to save it.
      webkit_download_cancel(download);
      return;
    }
    chrome->take_download(download);
  });
}

}  // namespace

WorkspaceChrome::WorkspaceChrome(GtkWindow* window, WebKitWebView* view, std::string label,
                                 std::string home, Services services)
    : m_state(std::make_shared<State>(window, view, std::move(label), std::move(home), services)) {
  State& s = *m_state;
  s.self = m_state;
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(column), s.find_bar.widget(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(column), s.notices.widget(), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), column);
  gtk_widget_show_all(column);

  State* data = m_state.get();
  g_signal_connect(window, "key-press-event", G_CALLBACK(key_press_cb), data);
  g_signal_connect(view, "scroll-event", G_CALLBACK(scroll_cb), data);
  g_signal_connect(view, "button-press-event", G_CALLBACK(button_press_cb), data);
  g_signal_connect(view, "print", G_CALLBACK(print_cb), data);
  g_object_set_data(G_OBJECT(view), chrome_key, this);
}

WorkspaceChrome::~WorkspaceChrome() {
  State& s = *m_state;
  g_signal_handlers_disconnect_by_data(s.window, m_state.get());
  g_signal_handlers_disconnect_by_data(s.view, m_state.get());
  g_object_set_data(G_OBJECT(s.view), chrome_key, nullptr);
}

WorkspaceChrome* WorkspaceChrome::of(WebKitWebView* view) {
  return static_cast<WorkspaceChrome*>(g_object_get_data(G_OBJECT(view), chrome_key));
}

WorkspacePolicy& WorkspaceChrome::policy() { return m_state->policy; }

void WorkspaceChrome::take_download(WebKitDownload* download) { m_state->downloads.take(download); }

bool WorkspaceChrome::is_away_from_home() const { return m_state->policy.away_from_home(); }

void WorkspaceChrome::go_home() { m_state->policy.go_home(); }

void WorkspaceChrome::refuse_to_load(const std::string& why) {
  m_state->policy.refuse_to_load(why);
}

WebKitWebContext* new_remote_page_context(const std::optional<std::string>& data_folder,
                                          const std::string& cache_folder) {
  WebKitWebContext* context = nullptr;
  if (data_folder) {
    // Cookies and site storage are the user's logins: private to the user.
    g_mkdir_with_parents(data_folder->c_str(), 0700);
    g_mkdir_with_parents(cache_folder.c_str(), 0700);
    const GObjectPtr<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(
        webkit_website_data_manager_new("base-data-directory", data_folder->c_str(),
                                        "base-cache-directory", cache_folder.c_str(), nullptr)));
    const std::string cookies = *data_folder + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    context = webkit_web_context_new_with_website_data_manager(data.get());
  } else {
    base::log_warning("no data folder; the workspace keeps nothing");
    context = webkit_web_context_new_ephemeral();
  }
  g_signal_connect(context, "download-started", G_CALLBACK(context_download_cb), nullptr);
  return context;
}

}  // namespace dervalon::shell::gtk

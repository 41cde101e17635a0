#include "shell/platform/gtk/workspace_chrome.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <vector>

#include "base/log.hpp"
#include "dervalon/identity.hpp"
#include "shell/download_texts.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/platform/gtk/desktop_notifications.hpp"
#include "shell/platform/gtk/glib_holders.hpp"
#include "shell/platform/gtk/guarded.hpp"
#include "shell/platform/gtk/load_failure.hpp"
#include "shell/platform/gtk/page_views.hpp"
#include "shell/problem_page.hpp"
#include "shell/reload_budget.hpp"
#include "shell/site.hpp"

namespace dervalon::shell::gtk {
namespace {

constexpr const char* chrome_key = "dervalon-workspace-chrome";
constexpr double zoom_step = 0.1;
constexpr double zoom_min = 0.3;
constexpr double zoom_max = 3.0;
// Retries of an unreachable page start after this many seconds and double up to
// the maximum, so a page that stays away is not hammered.
constexpr guint first_retry_seconds = 2;
constexpr guint last_retry_seconds = 30;
// How long a page may stay unresponsive before it is reloaded.
constexpr guint hung_page_seconds = 10;

using Clock = std::chrono::steady_clock;
// How long after a click or key press a page's print() counts as the user's. A
// busy web process may take a while to run the page's handler; each action opens
// at most one print dialog.
constexpr auto print_action_window = std::chrono::seconds(5);
// The mouse's back and forward buttons.
constexpr guint back_button = 8;
constexpr guint forward_button = 9;

// The host (and port) the user knows a page by, for prompts and notices.
std::string host_of_uri(const char* uri) { return uri != nullptr ? host_of(uri) : std::string(); }

std::string downloads_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder != nullptr ? folder : g_get_home_dir();
}

// What a permission request asks for, as the prompt says it and as the answers
// remember it; nothing for requests that are answered without asking.
struct Asked {
  std::string kind;
  std::string text;
};

std::optional<Asked> what_is_asked(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    return Asked{"notifications", "bildirim göstermek istiyor"};
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    return Asked{"location", "konumunuzu öğrenmek istiyor"};
  }
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) {
      return Asked{"screen", "ekranınızı paylaşmak istiyor"};
    }
    const bool camera = webkit_user_media_permission_is_for_video_device(media);
    const bool microphone = webkit_user_media_permission_is_for_audio_device(media);
    if (camera && microphone)
      return Asked{"camera+microphone", "kameranızı ve mikrofonunuzu kullanmak istiyor"};
    if (camera) return Asked{"camera", "kameranızı kullanmak istiyor"};
    return Asked{"microphone", "mikrofonunuzu kullanmak istiyor"};
  }
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    return Asked{"devices", "bağlı kamera ve mikrofonların listesini görmek istiyor"};
  }
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    return Asked{"clipboard", "panodaki içeriği okumak istiyor"};
  }
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) {
    return Asked{"protected-media", "korumalı içerik oynatmak istiyor"};
  }
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
    return Asked{"storage-access", "başka bir sitenin çerezlerini kullanmak istiyor"};
  }
  return std::nullopt;
}

}  // namespace

struct WorkspaceChrome::State {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string label;
  std::string home;
  DialogService* dialogs = nullptr;
  PermissionAnswers* answers = nullptr;
  DownloadGate* gate = nullptr;
  DesktopNotifications* notifications = nullptr;
  std::function<void()> raise;
  std::weak_ptr<State> self;

  GtkWidget* search_bar = nullptr;
  GtkWidget* search_entry = nullptr;
  GtkWidget* match_label = nullptr;
  GtkWidget* notice = nullptr;
  GtkWidget* notice_label = nullptr;
  GtkWidget* progress = nullptr;
  GtkWidget* open_button = nullptr;
  GtkWidget* reveal_button = nullptr;
  std::string finished_file;

  // The address whose failure our page shows, and whether that page tries
  // again by itself (only for the workspace's own site).
  std::string failed_address;
  bool retry_by_itself = false;
  bool error_page_loading = false;
  ReloadBudget reload_budget;
  // The user's last click or key press in the window.
  std::optional<Clock::time_point> last_user_action;
  std::optional<Clock::time_point> action_printed_for;
  bool print_dialog_open = false;
  // The last web document the window showed, and whether it is being shown again
  // after a refused load.
  std::string last_document;
  bool restoring = false;
  bool load_refused = false;  // the load under way was refused
  // The window loads nothing (the web sandbox cannot start).
  bool refused_to_load = false;
  // Downloads waiting for their save dialog, one dialog at a time.
  struct WaitingDownload {
    GObjectPtr<WebKitDownload> download;
    std::string name;
    Clock::time_point started;
    // The user's last click or key press when it started.
    std::optional<Clock::time_point> action_before;
  };
  std::deque<WaitingDownload> waiting_downloads;
  bool save_dialog_open = false;
  guint retry_source = 0;
  guint retry_seconds = first_retry_seconds;
  guint hung_source = 0;
  std::vector<GObjectPtr<WebKitDownload>> downloads;

  void show_notice(const std::string& text, GtkMessageType type, std::optional<double> fraction,
                   bool file_actions) {
    gtk_label_set_text(GTK_LABEL(notice_label), text.c_str());
    gtk_info_bar_set_message_type(GTK_INFO_BAR(notice), type);
    gtk_widget_set_visible(progress, fraction.has_value());
    if (fraction) gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress), *fraction);
    gtk_widget_set_visible(open_button, file_actions);
    gtk_widget_set_visible(reveal_button, file_actions);
    gtk_widget_show(notice);
    gtk_info_bar_set_revealed(GTK_INFO_BAR(notice), TRUE);
  }

  void zoom_by(double steps) {
    const double now = webkit_web_view_get_zoom_level(view);
    const double next = steps == 0 ? 1.0 : std::clamp(now + steps * zoom_step, zoom_min, zoom_max);
    webkit_web_view_set_zoom_level(view, next);
  }

  void open_find_bar() {
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(search_bar), TRUE);
    gtk_widget_grab_focus(search_entry);
  }

  void find(bool backwards) {
    WebKitFindController* finder = webkit_web_view_get_find_controller(view);
    const char* text = gtk_entry_get_text(GTK_ENTRY(search_entry));
    if (text[0] == '\0') {
      webkit_find_controller_search_finish(finder);
      gtk_label_set_text(GTK_LABEL(match_label), "");
      return;
    }
    if (g_strcmp0(webkit_find_controller_get_search_text(finder), text) != 0) {
      webkit_find_controller_count_matches(finder, text, WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE,
                                           G_MAXUINT);
      webkit_find_controller_search(
          finder, text, WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND,
          G_MAXUINT);
    } else if (backwards) {
      webkit_find_controller_search_previous(finder);
    } else {
      webkit_find_controller_search_next(finder);
    }
  }

  void stop_retrying() {
    if (retry_source != 0) g_source_remove(retry_source);
    retry_source = 0;
    retry_seconds = first_retry_seconds;
  }

  void retry_now() {
    if (failed_address.empty() || !retry_by_itself) return;
    if (retry_source != 0) g_source_remove(retry_source);
    retry_source = 0;
    webkit_web_view_load_uri(view, failed_address.c_str());
  }

  void schedule_retry() {
    if (retry_source != 0) return;
    retry_source = g_timeout_add_seconds(
        retry_seconds,
        [](gpointer data) -> gboolean {
          auto* state = static_cast<State*>(data);
          state->retry_source = 0;
          state->retry_seconds = std::min(state->retry_seconds * 2, last_retry_seconds);
          guarded("retry", [&] { state->retry_now(); });
          return G_SOURCE_REMOVE;
        },
        this);
  }

  [[nodiscard]] std::string current_address() const {
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr ? uri : home;
  }

  [[nodiscard]] bool on_home_site(const std::string& address) const {
    return address == home || same_site(address, home);
  }

  // Shows our page in place of `address`, which could not be loaded for `reason`.
  // For the workspace's own site the page tries again by itself; for another
  // site it says so and offers the way back, and never tries again unasked.
  void show_failure(const std::string& address, const LoadFailureReason& why) {
    const bool workspace = on_home_site(address);
    failed_address = address;
    retry_by_itself = workspace;
    error_page_loading = true;
    const ProblemPage page =
        workspace ? ProblemPage{.title = "Çalışma alanına ulaşılamıyor",
                                .lead = "DERVALON çalışma alanını açamadı.",
                                .address = address,
                                .reason = why.sentence,
                                .engine_text = why.engine_text,
                                .retry_address = address,
                                .home_address = {},
                                .note =
                                    "Bağlantı geri geldiğinde sayfa kendiliğinden yeniden "
                                    "denenecek."}
                  : ProblemPage{.title = "Sayfa açılamadı",
                                .lead = "Bu adres çalışma alanına ait değil ve açılamadı.",
                                .address = address,
                                .reason = why.sentence,
                                .engine_text = why.engine_text,
                                .retry_address = {},
                                .home_address = home,
                                .note = {}};
    const std::string html = problem_page_html(page);
    webkit_web_view_load_alternate_html(view, html.c_str(), address.c_str(), nullptr);
  }

  // Reloads a page whose web process died, at most three times a minute; then
  // our page waits for the user's "Yeniden dene".
  void reload_after(const char* why) {
    if (reload_budget.take(Clock::now())) {
      show_notice(why, GTK_MESSAGE_WARNING, std::nullopt, false);
      webkit_web_view_reload(view);
      return;
    }
    const std::string address = failed_address.empty() ? current_address() : failed_address;
    failed_address = address;
    retry_by_itself = false;
    error_page_loading = true;
    stop_retrying();
    show_notice("Sayfa tekrar tekrar kapandı; kendiliğinden yeniden yüklenmeyecek.",
                GTK_MESSAGE_WARNING, std::nullopt, false);
    const std::string html =
        problem_page_html({.title = "Sayfa tekrar tekrar kapandı",
                           .lead = "Sayfa bir dakika içinde üç kez beklenmedik biçimde kapandı.",
                           .address = address,
                           .reason = {},
                           .engine_text = {},
                           .retry_address = address,
                           .home_address = on_home_site(address) ? std::string() : home,
                           .note = "Sayfa, siz yeniden deneyene kadar yüklenmeyecek."});
    webkit_web_view_load_alternate_html(view, html.c_str(), address.c_str(), nullptr);
  }

  // The engine may leave an empty document behind a load it refused (a redirect
  // to data: or file:): the window then shows again the document it showed
  // before, once; a document that itself leads to a refused load is not loaded
  // again and again.
  void back_to_last_document() {
    if (restoring || last_document.empty() || current_address() == last_document) return;
    restoring = true;
    webkit_web_view_load_uri(view, last_document.c_str());
  }

  void user_acted() { last_user_action = Clock::now(); }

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

  void go_home() {
    if (refused_to_load) return;
    stop_retrying();
    failed_address.clear();
    retry_by_itself = false;
    webkit_web_view_load_uri(view, home.c_str());
  }

  void ask_where_to_save(WaitingDownload waiting);
  void next_download();
};

namespace {

using State = WorkspaceChrome::State;

}  // namespace

// Takes the next waiting download, unless a save dialog (or the question before
// it) is open: one at a time per window.
void State::next_download() {
  if (save_dialog_open || waiting_downloads.empty()) return;
  WaitingDownload waiting = std::move(waiting_downloads.front());
  waiting_downloads.pop_front();
  const std::string address = current_address();
  const auto site = site_of(address);
  const std::string site_key = site ? site->scheme + "://" + site->host : host_of(address);
  switch (gate->decide(site_key, waiting.action_before, waiting.started)) {
    case DownloadGate::Decision::save:
      ask_where_to_save(std::move(waiting));
      return;
    case DownloadGate::Decision::refuse:
      webkit_download_cancel(waiting.download.get());
      next_download();
      return;
    case DownloadGate::Decision::ask:
      break;
  }
  save_dialog_open = true;
  auto held = std::make_shared<WaitingDownload>(std::move(waiting));
  std::weak_ptr<State> weak = self;
  dialogs->confirm(label, "İzin isteği", DownloadGate::question(host_of(address)),
                   {.accept = "İzin ver", .cancel = "Engelle"},
                   [weak, held, site_key](bool allowed) {
                     guarded("download", [&] {
                       const auto alive = weak.lock();
                       if (alive == nullptr) {
                         webkit_download_cancel(held->download.get());
                         return;
                       }
                       alive->gate->answer(site_key, allowed);
                       alive->save_dialog_open = false;
                       if (allowed) {
                         alive->ask_where_to_save(std::move(*held));
                         return;
                       }
                       webkit_download_cancel(held->download.get());
                       alive->next_download();
                     });
                   });
}

// Opens the save dialog for `waiting`; the next download waits until it is answered.
void State::ask_where_to_save(WaitingDownload waiting) {
  save_dialog_open = true;
  std::weak_ptr<State> weak = self;
  dialogs->pick_save_path(
      label, downloads_folder(), waiting.name,
      [held = std::move(waiting.download), weak](std::optional<std::string> path) {
        WebKitDownload* download = held.get();
        guarded("download", [&] {
          const auto alive = weak.lock();
          if (!path) {
            webkit_download_cancel(download);
          } else {
            // The save dialog asked before it let an existing file be chosen.
            std::error_code ignored;
            webkit_download_set_allow_overwrite(download, std::filesystem::exists(*path, ignored));
            const GCharPtr uri(g_filename_to_uri(path->c_str(), nullptr, nullptr));
            webkit_download_set_destination(download, uri != nullptr ? uri.get() : path->c_str());
            if (alive) {
              alive->show_notice(
                  downloading_text(std::filesystem::path(*path).filename().string(), std::nullopt),
                  GTK_MESSAGE_INFO, 0.0, false);
            }
          }
          if (alive) {
            alive->save_dialog_open = false;
            alive->next_download();
          }
        });
      });
}

namespace {

gboolean key_press_cb(GtkWidget* /*window*/, GdkEventKey* event, gpointer data) {
  auto* state = static_cast<State*>(data);
  gboolean handled = FALSE;
  guarded("key", [&] {
    state->user_acted();
    const guint modifiers =
        event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
    const bool ctrl = modifiers == GDK_CONTROL_MASK;
    const bool alt = modifiers == GDK_MOD1_MASK;
    const bool plain = modifiers == 0;
    handled = TRUE;
    switch (event->keyval) {
      case GDK_KEY_Left:
      case GDK_KEY_KP_Left:
        if (!alt) {
          handled = FALSE;
          break;
        }
        webkit_web_view_go_back(state->view);
        break;
      case GDK_KEY_Right:
      case GDK_KEY_KP_Right:
        if (!alt) {
          handled = FALSE;
          break;
        }
        webkit_web_view_go_forward(state->view);
        break;
      case GDK_KEY_F5:
        if (!plain) {
          handled = FALSE;
          break;
        }
        webkit_web_view_reload(state->view);
        break;
      case GDK_KEY_r:
        if (!ctrl) {
          handled = FALSE;
          break;
        }
        webkit_web_view_reload(state->view);
        break;
      case GDK_KEY_plus:
      case GDK_KEY_equal:
      case GDK_KEY_KP_Add:
        if ((modifiers & GDK_CONTROL_MASK) == 0) {
          handled = FALSE;
          break;
        }
        state->zoom_by(1);
        break;
      case GDK_KEY_minus:
      case GDK_KEY_KP_Subtract:
        if (!ctrl) {
          handled = FALSE;
          break;
        }
        state->zoom_by(-1);
        break;
      case GDK_KEY_0:
      case GDK_KEY_KP_0:
        if (!ctrl) {
          handled = FALSE;
          break;
        }
        state->zoom_by(0);
        break;
      case GDK_KEY_p: {
        if (!ctrl) {
          handled = FALSE;
          break;
        }
        state->print(nullptr);
        break;
      }
      case GDK_KEY_f:
        if (!ctrl) {
          handled = FALSE;
          break;
        }
        state->open_find_bar();
        break;
      default:
        handled = FALSE;
    }
  });
  if (handled) return TRUE;
  // Escape closes an open find bar; every other key is the page's.
  if (event->keyval == GDK_KEY_Escape &&
      gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(state->search_bar))) {
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(state->search_bar), FALSE);
    return TRUE;
  }
  return FALSE;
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
      webkit_web_view_go_back(state->view);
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

void search_changed_cb(GtkSearchEntry* /*entry*/, gpointer data) {
  guarded("find", [&] { static_cast<State*>(data)->find(false); });
}

void search_next_cb(GtkSearchEntry* /*entry*/, gpointer data) {
  guarded("find", [&] { static_cast<State*>(data)->find(false); });
}

void search_previous_cb(GtkSearchEntry* /*entry*/, gpointer data) {
  guarded("find", [&] { static_cast<State*>(data)->find(true); });
}

void search_mode_cb(GObject* bar, GParamSpec* /*property*/, gpointer data) {
  auto* state = static_cast<State*>(data);
  if (!gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar))) {
    webkit_find_controller_search_finish(webkit_web_view_get_find_controller(state->view));
    gtk_widget_grab_focus(GTK_WIDGET(state->view));
  }
}

void counted_matches_cb(WebKitFindController* /*finder*/, guint count, gpointer data) {
  auto* state = static_cast<State*>(data);
  const std::string text = count == 0 ? "Bulunamadı" : std::to_string(count) + " eşleşme";
  gtk_label_set_text(GTK_LABEL(state->match_label), text.c_str());
}

void not_found_cb(WebKitFindController* /*finder*/, gpointer data) {
  gtk_label_set_text(GTK_LABEL(static_cast<State*>(data)->match_label), "Bulunamadı");
}

void notice_response_cb(GtkInfoBar* bar, gint response, gpointer data) {
  auto* state = static_cast<State*>(data);
  guarded("notice", [&] {
    if (response == GTK_RESPONSE_CLOSE) {
      gtk_info_bar_set_revealed(bar, FALSE);
      gtk_widget_hide(GTK_WIDGET(bar));
      return;
    }
    if (state->finished_file.empty()) return;
    GErrorHolder error;
    if (response == GTK_RESPONSE_ACCEPT) {
      const GCharPtr uri(g_filename_to_uri(state->finished_file.c_str(), nullptr, nullptr));
      if (uri != nullptr) g_app_info_launch_default_for_uri(uri.get(), nullptr, error.out());
    } else if (response == GTK_RESPONSE_APPLY) {
      // The file manager selects the file; without one, the folder opens.
      const GCharPtr uri(g_filename_to_uri(state->finished_file.c_str(), nullptr, nullptr));
      const char* uris[] = {uri.get(), nullptr};
      const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
      const GVariantPtr shown(
          bus == nullptr
              ? nullptr
              : g_dbus_connection_call_sync(
                    bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                    "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                    nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
      if (shown == nullptr) {
        const std::string folder =
            std::filesystem::path(state->finished_file).parent_path().string();
        const GCharPtr folder_uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
        if (folder_uri != nullptr) {
          g_app_info_launch_default_for_uri(folder_uri.get(), nullptr, error.out());
        }
      }
    }
    if (error) {
      state->show_notice("Açılamadı: " + error.message(), GTK_MESSAGE_ERROR, std::nullopt, false);
    }
  });
}

gboolean permission_cb(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto* state = static_cast<State*>(data);
  guarded("permission", [&] {
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) {
      // A browser grants pointer lock to the page the user is working in.
      webkit_permission_request_allow(request);
      return;
    }
    const auto asked = what_is_asked(request);
    if (!asked) {
      webkit_permission_request_deny(request);
      return;
    }
    const std::string site = host_of_uri(webkit_web_view_get_uri(view));
    const auto key = std::make_pair(site, asked->kind);
    if (const auto found = state->answers->find(key); found != state->answers->end()) {
      if (found->second) {
        webkit_permission_request_allow(request);
      } else {
        webkit_permission_request_deny(request);
      }
      return;
    }
    // The answer holds the request until it is given, or dropped unanswered.
    GObjectPtr<WebKitPermissionRequest> held(WEBKIT_PERMISSION_REQUEST(g_object_ref(request)));
    std::weak_ptr<State> weak = state->self;
    state->dialogs->confirm(state->label, "İzin isteği",
                            site + " " + asked->text + ". İzin verilsin mi?",
                            {.accept = "İzin ver", .cancel = "Engelle"},
                            [weak, key, held = std::move(held)](bool allowed) {
                              if (auto alive = weak.lock()) (*alive->answers)[key] = allowed;
                              if (allowed) {
                                webkit_permission_request_allow(held.get());
                              } else {
                                webkit_permission_request_deny(held.get());
                              }
                            });
  });
  return TRUE;
}

// A notification the page shows, once the user allowed it, goes to the desktop's
// notification service (desktop_notifications.hpp); a click on it raises the window.
gboolean show_notification_cb(WebKitWebView* /*view*/, WebKitNotification* notification,
                              gpointer data) {
  auto* state = static_cast<State*>(data);
  guarded("notification", [&] {
    GObjectPtr<WebKitNotification> held(WEBKIT_NOTIFICATION(g_object_ref(notification)));
    std::weak_ptr<State> weak = state->self;
    state->notifications->show(
        notification, state->current_address(),
        [weak, held = std::shared_ptr<WebKitNotification>(held.release(), g_object_unref)] {
          if (auto alive = weak.lock(); alive && alive->raise) {
            alive->raise();
          }
          webkit_notification_clicked(held.get());
        });
  });
  return TRUE;
}

void load_changed_cb(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<State*>(data);
  if (event == WEBKIT_LOAD_STARTED) state->load_refused = false;
  if (event == WEBKIT_LOAD_FINISHED) {
    guarded("load finished", [&] {
      if (state->load_refused) {
        state->load_refused = false;
        state->back_to_last_document();
        return;
      }
      const std::string address = state->current_address();
      if (state->failed_address.empty() &&
          remote_page_response(address, state->home, true) == NavigationAction::follow) {
        state->last_document = address;
        state->restoring = false;
      }
    });
    return;
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  if (state->error_page_loading) {
    state->error_page_loading = false;
    if (state->retry_by_itself) state->schedule_retry();
    return;
  }
  // A page arrived: nothing is failing any more.
  state->failed_address.clear();
  state->stop_retrying();
}

gboolean load_failed_cb(WebKitWebView* view, WebKitLoadEvent /*event*/, gchar* failing_uri,
                        GError* error, gpointer data) {
  auto* state = static_cast<State*>(data);
  const std::string address = failing_uri != nullptr ? failing_uri : "";
  // A document that became a download leaves the page as it is: no page of
  // ours, no retry, no reload of the last document.
  if (turned_into_download(view, error, address)) return TRUE;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD)) {
    return FALSE;
  }
  // A navigation the window refused (another site's link, a document that is no
  // web document) leaves the window as it was: no page, neither ours nor the
  // engine's, takes its place.
  if ((error != nullptr && error->domain == WEBKIT_POLICY_ERROR) ||
      remote_page_response(address, state->home, true) != NavigationAction::follow) {
    state->load_refused = true;
    return TRUE;
  }
  guarded("load failure", [&] { state->show_failure(address, load_failure_reason(error)); });
  return TRUE;
}

void network_changed_cb(GNetworkMonitor* /*monitor*/, gboolean available, gpointer data) {
  auto* state = static_cast<State*>(data);
  if (available) guarded("network", [&] { state->retry_now(); });
}

void process_terminated_cb(WebKitWebView* /*view*/, WebKitWebProcessTerminationReason reason,
                           gpointer data) {
  auto* state = static_cast<State*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  guarded("page crash",
          [&] { state->reload_after("Sayfa beklenmedik biçimde kapandı ve yeniden yüklendi."); });
}

void responsive_cb(GObject* view, GParamSpec* /*property*/, gpointer data) {
  auto* state = static_cast<State*>(data);
  const bool responsive =
      webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view)) != FALSE;
  if (responsive) {
    if (state->hung_source != 0) g_source_remove(state->hung_source);
    state->hung_source = 0;
    return;
  }
  if (state->hung_source != 0) return;
  state->hung_source = g_timeout_add_seconds(
      hung_page_seconds,
      [](gpointer hung) -> gboolean {
        auto* waited = static_cast<State*>(hung);
        waited->hung_source = 0;
        guarded("hung page", [&] {
          webkit_web_view_terminate_web_process(waited->view);
          waited->reload_after("Sayfa yanıt vermiyordu ve yeniden yüklendi.");
        });
        return G_SOURCE_REMOVE;
      },
      state);
}

void download_progress_cb(GObject* object, GParamSpec* /*property*/, gpointer data) {
  auto* state = static_cast<State*>(data);
  auto* download = WEBKIT_DOWNLOAD(object);
  const char* destination = webkit_download_get_destination(download);
  if (destination == nullptr) return;
  const double fraction = webkit_download_get_estimated_progress(download);
  const std::string name = std::filesystem::path(destination).filename().string();
  state->show_notice(downloading_text(name, fraction), GTK_MESSAGE_INFO, fraction, false);
}

std::string path_of_destination(const char* destination) {
  if (destination == nullptr) return {};
  const GCharPtr path(g_filename_from_uri(destination, nullptr, nullptr));
  return path != nullptr ? path.get() : destination;
}

void download_finished_cb(WebKitDownload* download, gpointer data) {
  auto* state = static_cast<State*>(data);
  guarded("download", [&] {
    const std::string path = path_of_destination(webkit_download_get_destination(download));
    if (path.empty()) return;  // cancelled before a destination was chosen
    state->finished_file = path;
    state->show_notice(downloaded_text(std::filesystem::path(path).filename().string()),
                       GTK_MESSAGE_INFO, std::nullopt, true);
  });
}

void download_failed_cb(WebKitDownload* download, GError* error, gpointer data) {
  auto* state = static_cast<State*>(data);
  guarded("download", [&] {
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
      state->show_notice("İndirme iptal edildi.", GTK_MESSAGE_INFO, std::nullopt, false);
      return;
    }
    const std::string path = path_of_destination(webkit_download_get_destination(download));
    const std::string name =
        path.empty() ? "" : std::filesystem::path(path).filename().string() + ": ";
    state->show_notice("İndirme başarısız: " + name + (error != nullptr ? error->message : ""),
                       GTK_MESSAGE_ERROR, std::nullopt, false);
  });
}

constexpr const char* started_key = "dervalon-download-started";

// When a download started, and the user's last action in the window then.
struct DownloadStart {
  Clock::time_point at;
  std::optional<Clock::time_point> action_before;
};

gboolean decide_destination_cb(WebKitDownload* download, gchar* suggested_name, gpointer data) {
  auto* state = static_cast<State*>(data);
  guarded("download", [&] {
    std::string name =
        suggested_name != nullptr && suggested_name[0] != '\0' ? suggested_name : "indirilen";
    // Only a bare name is taken from the page.
    name = std::filesystem::path(name).filename().string();
    const auto* start =
        static_cast<const DownloadStart*>(g_object_get_data(G_OBJECT(download), started_key));
    state->waiting_downloads.push_back(
        {GObjectPtr<WebKitDownload>(WEBKIT_DOWNLOAD(g_object_ref(download))), std::move(name),
         start != nullptr ? start->at : Clock::now(),
         start != nullptr ? start->action_before : std::nullopt});
    state->next_download();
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
    : m_state(std::make_shared<State>()) {
  State& s = *m_state;
  s.self = m_state;
  s.window = window;
  s.view = view;
  s.label = std::move(label);
  s.home = std::move(home);
  s.dialogs = &services.dialogs;
  s.answers = &services.answers;
  s.gate = &services.downloads;
  s.notifications = &services.notifications;
  s.raise = std::move(services.raise);

  // Find bar: an entry, the number of matches, previous and next.
  s.search_entry = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(s.search_entry), "Sayfada bul");
  s.match_label = gtk_label_new("");
  GtkWidget* previous = gtk_button_new_from_icon_name("go-up-symbolic", GTK_ICON_SIZE_BUTTON);
  GtkWidget* next = gtk_button_new_from_icon_name("go-down-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(previous, "Önceki");
  gtk_widget_set_tooltip_text(next, "Sonraki");
  GtkWidget* find_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(find_row), s.search_entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(find_row), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(find_row), next, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(find_row), s.match_label, FALSE, FALSE, 0);
  s.search_bar = gtk_search_bar_new();
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(s.search_bar), TRUE);
  gtk_container_add(GTK_CONTAINER(s.search_bar), find_row);
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(s.search_bar), GTK_ENTRY(s.search_entry));

  // Notice bar: a text, a progress bar and the actions for a finished download.
  s.notice = gtk_info_bar_new();
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(s.notice), TRUE);
  s.notice_label = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(s.notice_label), PANGO_ELLIPSIZE_MIDDLE);
  s.progress = gtk_progress_bar_new();
  gtk_widget_set_size_request(s.progress, 160, -1);
  gtk_widget_set_valign(s.progress, GTK_ALIGN_CENTER);
  GtkWidget* content = gtk_info_bar_get_content_area(GTK_INFO_BAR(s.notice));
  gtk_box_pack_start(GTK_BOX(content), s.notice_label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), s.progress, FALSE, FALSE, 0);
  s.open_button = gtk_info_bar_add_button(GTK_INFO_BAR(s.notice), "Aç", GTK_RESPONSE_ACCEPT);
  s.reveal_button =
      gtk_info_bar_add_button(GTK_INFO_BAR(s.notice), "Klasörde göster", GTK_RESPONSE_APPLY);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(column), s.search_bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(column), s.notice, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), column);
  gtk_widget_show_all(column);
  gtk_widget_hide(s.notice);
  gtk_widget_set_no_show_all(s.notice, TRUE);

  State* data = m_state.get();
  g_signal_connect(window, "key-press-event", G_CALLBACK(key_press_cb), data);
  g_signal_connect(view, "scroll-event", G_CALLBACK(scroll_cb), data);
  g_signal_connect(view, "button-press-event", G_CALLBACK(button_press_cb), data);
  g_signal_connect(view, "print", G_CALLBACK(print_cb), data);
  g_signal_connect(s.search_entry, "search-changed", G_CALLBACK(search_changed_cb), data);
  g_signal_connect(s.search_entry, "next-match", G_CALLBACK(search_next_cb), data);
  g_signal_connect(s.search_entry, "previous-match", G_CALLBACK(search_previous_cb), data);
  g_signal_connect(s.search_entry, "activate", G_CALLBACK(search_next_cb), data);
  g_signal_connect(next, "clicked", G_CALLBACK(search_next_cb), data);
  g_signal_connect(previous, "clicked", G_CALLBACK(search_previous_cb), data);
  g_signal_connect(s.search_bar, "notify::search-mode-enabled", G_CALLBACK(search_mode_cb), data);
  WebKitFindController* finder = webkit_web_view_get_find_controller(view);
  g_signal_connect(finder, "counted-matches", G_CALLBACK(counted_matches_cb), data);
  g_signal_connect(finder, "failed-to-find-text", G_CALLBACK(not_found_cb), data);
  g_signal_connect(s.notice, "response", G_CALLBACK(notice_response_cb), data);
  g_signal_connect(view, "permission-request", G_CALLBACK(permission_cb), data);
  g_signal_connect(view, "show-notification", G_CALLBACK(show_notification_cb), data);
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), data);
  g_signal_connect(view, "load-failed", G_CALLBACK(load_failed_cb), data);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(process_terminated_cb), data);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(responsive_cb), data);
  g_signal_connect(g_network_monitor_get_default(), "network-changed",
                   G_CALLBACK(network_changed_cb), data);
  g_object_set_data(G_OBJECT(view), chrome_key, this);
}

WorkspaceChrome::~WorkspaceChrome() {
  State& s = *m_state;
  State* data = m_state.get();
  s.stop_retrying();
  if (s.hung_source != 0) g_source_remove(s.hung_source);
  g_signal_handlers_disconnect_by_data(g_network_monitor_get_default(), data);
  g_signal_handlers_disconnect_by_data(s.window, data);
  g_signal_handlers_disconnect_by_data(s.view, data);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(s.view), data);
  g_object_set_data(G_OBJECT(s.view), chrome_key, nullptr);
  // Downloads go on without the window; only their notices stop.
  for (const auto& download : s.downloads)
    g_signal_handlers_disconnect_by_data(download.get(), data);
  s.downloads.clear();
}

WorkspaceChrome* WorkspaceChrome::of(WebKitWebView* view) {
  return static_cast<WorkspaceChrome*>(g_object_get_data(G_OBJECT(view), chrome_key));
}

bool WorkspaceChrome::is_away_from_home() const {
  const State& s = *m_state;
  return !s.failed_address.empty() || !s.on_home_site(s.current_address());
}

void WorkspaceChrome::go_home() { m_state->go_home(); }

void WorkspaceChrome::refuse_to_load(const std::string& why) {
  m_state->refused_to_load = true;
  m_state->show_notice(why, GTK_MESSAGE_ERROR, std::nullopt, false);
}

void WorkspaceChrome::take_download(WebKitDownload* download) {
  State* data = m_state.get();
  // When it started, to tell a download the user clicked for from one the page
  // started on its own.
  g_object_set_data_full(G_OBJECT(download), started_key,
                         new DownloadStart{Clock::now(), m_state->last_user_action},
                         [](gpointer start) { delete static_cast<DownloadStart*>(start); });
  m_state->downloads.emplace_back(WEBKIT_DOWNLOAD(g_object_ref(download)));
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination_cb), data);
  g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(download_progress_cb), data);
  g_signal_connect(download, "finished", G_CALLBACK(download_finished_cb), data);
  g_signal_connect(download, "failed", G_CALLBACK(download_failed_cb), data);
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

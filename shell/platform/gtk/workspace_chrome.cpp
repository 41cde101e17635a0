#include "shell/platform/gtk/workspace_chrome.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/log.hpp"
#include "dervalon/identity.hpp"
#include "shell/platform/gtk/glib_holders.hpp"
#include "shell/platform/gtk/guarded.hpp"
#include "shell/platform/gtk/load_failure.hpp"
#include "shell/problem_page.hpp"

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

std::string site_of(const char* uri) {
  if (uri == nullptr) return {};
  const std::unique_ptr<GUri, Releaser<g_uri_unref>> parsed(
      g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
  if (parsed == nullptr) return uri;
  const char* host = g_uri_get_host(parsed.get());
  std::string site = host != nullptr ? host : uri;
  if (g_uri_get_port(parsed.get()) > 0) {
    site.push_back(':');
    site.append(std::to_string(g_uri_get_port(parsed.get())));
  }
  return site;
}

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
  DialogService* dialogs = nullptr;
  PermissionAnswers* answers = nullptr;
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

  std::string failed_address;
  bool error_page_loading = false;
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
    if (failed_address.empty()) return;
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

  void reload_after(const char* why) {
    show_notice(why, GTK_MESSAGE_WARNING, std::nullopt, false);
    webkit_web_view_reload(view);
  }
};

namespace {

using State = WorkspaceChrome::State;

gboolean key_press_cb(GtkWidget* /*window*/, GdkEventKey* event, gpointer data) {
  auto* state = static_cast<State*>(data);
  gboolean handled = FALSE;
  guarded("key", [&] {
    const guint modifiers =
        event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
    const bool ctrl = modifiers == GDK_CONTROL_MASK;
    const bool plain = modifiers == 0;
    handled = TRUE;
    switch (event->keyval) {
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
        const GObjectPtr<WebKitPrintOperation> print(webkit_print_operation_new(state->view));
        webkit_print_operation_run_dialog(print.get(), state->window);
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
    const std::string site = site_of(webkit_web_view_get_uri(view));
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
// notification service.
gboolean show_notification_cb(WebKitWebView* /*view*/, WebKitNotification* notification,
                              gpointer /*data*/) {
  guarded("notification", [&] {
    const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (bus == nullptr) return;
    const std::string app(identity::product_name);
    const std::string icon(identity::identifier);
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(icon.c_str()));
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    g_dbus_connection_call(
        bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susss@asa{sv}i)", app.c_str(), 0u, icon.c_str(),
                      title != nullptr ? title : "", body != nullptr ? body : "",
                      g_variant_new_strv(nullptr, 0), &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  });
  return TRUE;
}

void load_changed_cb(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<State*>(data);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  if (state->error_page_loading) {
    state->error_page_loading = false;
    state->schedule_retry();
    return;
  }
  // A page of the workspace's own arrived: nothing is failing any more.
  state->failed_address.clear();
  state->stop_retrying();
}

gboolean load_failed_cb(WebKitWebView* view, WebKitLoadEvent /*event*/, gchar* failing_uri,
                        GError* error, gpointer data) {
  auto* state = static_cast<State*>(data);
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD)) {
    return FALSE;
  }
  guarded("load failure", [&] {
    const std::string address = failing_uri != nullptr ? failing_uri : "";
    state->failed_address = address;
    state->error_page_loading = true;
    const LoadFailureReason why = load_failure_reason(error);
    const std::string page = problem_page_html(
        {.title = "Çalışma alanına ulaşılamıyor",
         .lead = "DERVALON çalışma alanını açamadı.",
         .address = address,
         .reason = why.sentence,
         .engine_text = why.engine_text,
         .retry_address = address,
         .note = "Bağlantı geri geldiğinde sayfa kendiliğinden yeniden denenecek."});
    webkit_web_view_load_alternate_html(view, page.c_str(), address.c_str(), nullptr);
  });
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
  state->show_notice(
      "İndiriliyor: " + name + " (%" + std::to_string(static_cast<int>(fraction * 100)) + ")",
      GTK_MESSAGE_INFO, fraction, false);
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
    state->show_notice("İndirildi: " + std::filesystem::path(path).filename().string(),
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

gboolean decide_destination_cb(WebKitDownload* download, gchar* suggested_name, gpointer data) {
  auto* state = static_cast<State*>(data);
  guarded("download", [&] {
    std::string name =
        suggested_name != nullptr && suggested_name[0] != '\0' ? suggested_name : "indirilen";
    // Only a bare name is taken from the page.
    name = std::filesystem::path(name).filename().string();
    // The answer holds the download until it is given, or dropped unanswered.
    GObjectPtr<WebKitDownload> held(WEBKIT_DOWNLOAD(g_object_ref(download)));
    std::weak_ptr<State> weak = state->self;
    state->dialogs->pick_save_path(
        state->label, downloads_folder(), name,
        [held = std::move(held), weak](std::optional<std::string> path) {
          WebKitDownload* waiting = held.get();
          guarded("download", [&] {
            if (!path) {
              webkit_download_cancel(waiting);
              return;
            }
            // The save dialog asked before it let an existing file be chosen.
            std::error_code ignored;
            webkit_download_set_allow_overwrite(waiting, std::filesystem::exists(*path, ignored));
            const GCharPtr uri(g_filename_to_uri(path->c_str(), nullptr, nullptr));
            webkit_download_set_destination(waiting, uri != nullptr ? uri.get() : path->c_str());
            if (auto alive = weak.lock()) {
              alive->show_notice("İndiriliyor: " + std::filesystem::path(*path).filename().string(),
                                 GTK_MESSAGE_INFO, 0.0, false);
            }
          });
        });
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
                                 DialogService& dialogs, PermissionAnswers& answers)
    : m_state(std::make_shared<State>()) {
  State& s = *m_state;
  s.self = m_state;
  s.window = window;
  s.view = view;
  s.label = std::move(label);
  s.dialogs = &dialogs;
  s.answers = &answers;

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

void WorkspaceChrome::take_download(WebKitDownload* download) {
  State* data = m_state.get();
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

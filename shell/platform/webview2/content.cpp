#include "shell/platform/webview2/content.hpp"

#include <shlobj.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "dervalon/identity.hpp"
#include "shell/page_bridge.hpp"
#include "shell/pages/permissions.hpp"
#include "shell/platform/webview2/bridge_channel.hpp"
#include "shell/platform/webview2/builtin_pages.hpp"
#include "shell/platform/webview2/callback.hpp"
#include "shell/platform/webview2/download_ui.hpp"
#include "shell/platform/webview2/downloads.hpp"
#include "shell/platform/webview2/environment_options.hpp"
#include "shell/platform/webview2/loader.hpp"
#include "shell/platform/webview2/network_watch.hpp"
#include "shell/platform/webview2/notifications.hpp"
#include "shell/platform/webview2/page_requests.hpp"
#include "shell/platform/webview2/recovery.hpp"
#include "shell/platform/webview2/relay_script.hpp"
#include "shell/platform/webview2/view_policy.hpp"
#include "shell/problem_page.hpp"

namespace dervalon::shell::webview2 {
namespace {

std::string hresult_text(HRESULT result) {
  char hex[11];
  snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(result));
  return hex;
}

// %LOCALAPPDATA%\{identifier}\{name}
std::expected<std::filesystem::path, std::string> data_folder(std::wstring_view name) {
  PWSTR local = nullptr;
  const HRESULT found =
      SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
  if (FAILED(found)) {
    CoTaskMemFree(local);
    return std::unexpected("Yerel uygulama verileri klasörü bulunamadı (" + hresult_text(found) +
                           ")");
  }
  std::filesystem::path folder(local);
  CoTaskMemFree(local);
  return folder / widen(identity::identifier) / name;
}

using EnvironmentReady = std::function<void(ICoreWebView2Environment*, const std::string& failure)>;

// One environment per world, made once on first use and shared by the windows
// of that world.
class EnvironmentSlot {
 public:
  explicit EnvironmentSlot(World world) : m_world(world) {}

  void use(const Loader& loader, EnvironmentReady ready) {
    if (m_environment) return ready(m_environment.get(), {});
    if (!m_failure.empty()) return ready(nullptr, m_failure);
    m_waiting.push_back(std::move(ready));
    if (m_starting) return;
    m_starting = true;
    auto folder = data_folder(m_world == World::workspace ? L"web" : L"vault-web");
    if (!folder) return finish(nullptr, folder.error());
    const auto options = m_world == World::workspace ? remote_page_environment_options()
                                                     : builtin_page_environment_options();
    const HRESULT started = loader.create_environment(
        nullptr, folder->c_str(), options.get(),
        EnvironmentCreated::make([this](HRESULT result, ICoreWebView2Environment* environment) {
          finish(SUCCEEDED(result) ? environment : nullptr,
                 SUCCEEDED(result) && environment != nullptr
                     ? std::string()
                     : "WebView2 ortamı başlatılamadı (" + hresult_text(result) + ")");
          return S_OK;
        }).get());
    if (FAILED(started)) {
      finish(nullptr, "WebView2 ortamı başlatılamadı (" + hresult_text(started) + ")");
    }
  }

 private:
  void finish(ICoreWebView2Environment* environment, const std::string& failure) {
    if (!m_starting) return;  // already answered
    m_starting = false;
    m_environment = environment;
    m_failure = failure;
    if (!failure.empty()) base::log_warning(failure);
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto& ready : waiting) ready(m_environment.get(), m_failure);
  }

  World m_world;
  bool m_starting = false;
  ComPtr<ICoreWebView2Environment> m_environment;
  std::string m_failure;
  std::vector<EnvironmentReady> m_waiting;
};

struct Runtime {
  Loader loader;
  EnvironmentSlot workspace{World::workspace};
  EnvironmentSlot vault{World::vault};
};

// Timers for automatic retries, owned by the UI thread.
std::map<UINT_PTR, std::function<void()>>& retry_timers() {
  static std::map<UINT_PTR, std::function<void()>> timers;
  return timers;
}

void CALLBACK retry_timer_cb(HWND /*window*/, UINT /*message*/, UINT_PTR id, DWORD /*time*/) {
  KillTimer(nullptr, id);
  auto& timers = retry_timers();
  const auto found = timers.find(id);
  if (found == timers.end()) return;
  auto work = std::move(found->second);
  timers.erase(found);
  work();
}

// Runs `work` once on the UI thread after `wait`; false when no timer is left.
bool run_after(std::chrono::milliseconds wait, std::function<void()> work) {
  const UINT_PTR timer = SetTimer(nullptr, 0, static_cast<UINT>(wait.count()), retry_timer_cb);
  if (timer == 0) return false;
  retry_timers()[timer] = std::move(work);
  return true;
}

struct ViewState : std::enable_shared_from_this<ViewState> {
  win32::WebContentHost host;
  World world = World::workspace;
  std::string start_address;
  SameSite same_site;
  RECT bounds{};
  bool visible = true;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  std::shared_ptr<PermissionAnswers> answers = std::make_shared<PermissionAnswers>();
  NotificationRateLimit notifications;
  // Navigations by id, to name the address a failure belongs to.
  std::map<UINT64, std::string> started;
  bool own_document_next = false;        // the next navigation is our own problem page
  bool program_navigation_next = false;  // the next navigation is a retry or a reload
  UINT64 own_document_id = 0;
  std::string failed_address;
  RetrySchedule schedule;
  CrashBound crashes;
  HangReloads hangs;
  DownloadAborts aborts;
  UINT64 latest_navigation = 0;
  UINT_PTR retry_timer = 0;
  // The user's last key press in the view, or navigation the user started: a
  // download right after it is the user's.
  std::optional<std::chrono::steady_clock::time_point> last_action;
  std::shared_ptr<DownloadDesk> downloads;
  std::unique_ptr<TaskbarProgress> progress;
  std::unique_ptr<NetworkWatch> network;

  void open(const std::string& address) const {
    if (auto opened = host.shell->open_with_system(address); !opened) {
      base::log_warning("cannot open " + address + ": " + opened.error());
    }
  }

  void post(const std::string& message) const {
    if (view) view->PostWebMessageAsString(widen(message).c_str());
  }

  void stop_retrying() {
    if (retry_timer != 0) {
      KillTimer(nullptr, retry_timer);
      retry_timers().erase(retry_timer);
      retry_timer = 0;
    }
  }

  // The address of the view's top-level document.
  [[nodiscard]] std::string document() const {
    LPWSTR source = nullptr;
    if (!view || FAILED(view->get_Source(&source))) {
      CoTaskMemFree(source);
      return {};
    }
    return take_string(source);
  }

  // An automatic retry that is waiting goes now (the network came back).
  void retry_now() {
    if (retry_timer == 0 || failed_address.empty() || !view) return;
    stop_retrying();
    program_navigation_next = true;
    view->Navigate(widen(failed_address).c_str());
  }

  void go_home() {
    if (!view) return;
    stop_retrying();
    failed_address.clear();
    schedule.reset();
    program_navigation_next = true;
    view->Navigate(widen(start_address).c_str());
  }

  // The question a site's request (a permission, a download it started itself)
  // puts to the user, over this window; refused once the window is gone.
  [[nodiscard]] Confirm site_question() {
    return [weak = weak_from_this()](std::string title, std::string message,
                                     std::function<void(bool)> done) {
      auto alive = weak.lock();
      if (!alive) return done(false);
      alive->host.shell->dialogs().confirm(
          alive->host.settings.label, std::move(title), std::move(message),
          {.accept = "İzin ver", .cancel = "Engelle"}, std::move(done));
    };
  }

  void show_download(const DownloadNotice& notice) {
    if (!progress) progress = std::make_unique<TaskbarProgress>(host.window);
    if (notice.kind == DownloadNotice::Kind::progress) {
      progress->show(notice.fraction);
      return;
    }
    progress->clear();
    if (notice.kind == DownloadNotice::Kind::cancelled) return;
    // The dialog runs after the runtime's event has returned.
    host.shell->post_to_ui([weak = weak_from_this(), notice] {
      auto self = weak.lock();
      if (!self) return;
      if (notice.kind == DownloadNotice::Kind::finished) {
        offer_finished_file(self->host.window, notice.text, notice.path);
      } else {
        tell_download_stopped(self->host.window, notice.text);
      }
    });
  }

  void show_problem(const ProblemPage& page) {
    own_document_next = true;
    if (FAILED(view->NavigateToString(widen(problem_page_html(page)).c_str()))) {
      own_document_next = false;
    }
  }

  void load_failed(const std::string& address, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    failed_address = address;
    const std::string reason = "hata kodu " + std::to_string(static_cast<int>(status));
    if (world == World::vault) {
      const std::string index = std::string(pages::page_origin) + "/index.html";
      show_problem({.title = "Yerel Kasa sayfası yüklenemedi",
                    .lead = "Yerleşik sayfa açılamadı.",
                    .address = {},
                    .reason = reason,
                    .engine_text = {},
                    .retry_address = index,
                    .home_address = {},
                    .note = {}});
      return;
    }
    if (!retries_by_itself(address, same_site)) {
      // Another site's failure is not the workspace's: no automatic retry, and
      // the way back is the workspace.
      show_problem({.title = "Sayfa açılamadı",
                    .lead = "Bu adres çalışma alanı değil ve şu anda açılamıyor.",
                    .address = address,
                    .reason = reason,
                    .engine_text = {},
                    .retry_address = {},
                    .home_address = start_address,
                    .note = {}});
      return;
    }
    show_problem({.title = "Çalışma alanına ulaşılamıyor",
                  .lead = "DERVALON çalışma alanını açamadı.",
                  .address = address,
                  .reason = reason,
                  .engine_text = {},
                  .retry_address = address,
                  .home_address = {},
                  .note = "Bağlantı geri geldiğinde sayfa kendiliğinden yeniden denenecek."});
    if (retry_timer != 0) return;
    const auto wait = schedule.next();
    retry_timer = SetTimer(nullptr, 0, static_cast<UINT>(wait.count() * 1000), retry_timer_cb);
    if (retry_timer == 0) return;
    retry_timers()[retry_timer] = [weak = weak_from_this()] {
      if (auto self = weak.lock()) {
        self->retry_timer = 0;
        if (self->view) {
          self->program_navigation_next = true;
          self->view->Navigate(widen(self->failed_address).c_str());
        }
      }
    };
  }

  void crashed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
        kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE &&
        kind != COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED) {
      base::log_warning("a WebView2 process ended (kind " + std::to_string(static_cast<int>(kind)) +
                        ")");
      return;
    }
    const auto now = CrashBound::Clock::now();
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE &&
        !hangs.should_reload(now)) {
      return;  // the reload for this hang is still under way
    }
    if (crashes.may_reload(now)) {
      program_navigation_next = true;
      view->Reload();
      return;
    }
    const std::string retry =
        world == World::vault ? std::string(pages::page_origin) + "/index.html" : start_address;
    // Our page stands in for the workspace now, and no automatic retry runs.
    stop_retrying();
    failed_address = retry;
    show_problem({.title = "Sayfa tekrar tekrar kapandı",
                  .lead = "Sayfa kısa sürede birkaç kez beklenmedik biçimde kapandı.",
                  .address = {},
                  .reason = {},
                  .engine_text = {},
                  .retry_address = retry,
                  .home_address = {},
                  .note = "Yeniden denemek için bağlantıyı kullanın."});
  }
};

HRESULT attach_handlers(const std::shared_ptr<ViewState>& state, ICoreWebView2Environment* env) {
  ICoreWebView2* view = state->view.get();
  const std::weak_ptr<ViewState> weak = state;
  EventRegistrationToken token{};
  ComPtr<ICoreWebView2Settings> settings;
  if (const HRESULT got = view->get_Settings(settings.put()); FAILED(got)) return got;
  if (const HRESULT set = apply_settings(settings.get(), state->world); FAILED(set)) return set;

  view->add_NavigationStarting(
      NavigationStartingHandler::make([weak](ICoreWebView2*,
                                             ICoreWebView2NavigationStartingEventArgs* args) {
        auto self = weak.lock();
        if (!self) return S_OK;
        UINT64 id = 0;
        args->get_NavigationId(&id);
        LPWSTR raw = nullptr;
        args->get_Uri(&raw);
        const std::string uri = take_string(raw);
        if (self->own_document_next && (uri == "about:blank" || uri.starts_with("data:"))) {
          // The program's own problem page, loaded from a string.
          self->own_document_next = false;
          self->own_document_id = id;
          return S_OK;
        }
        const bool by_program = std::exchange(self->program_navigation_next, false);
        BOOL user = FALSE;
        if (!by_program && SUCCEEDED(args->get_IsUserInitiated(&user)) && user != FALSE) {
          self->last_action = std::chrono::steady_clock::now();
        }
        const HRESULT result = on_navigation_starting(
            args, self->world, self->same_site, [&](const std::string& a) { self->open(a); },
            by_program);
        BOOL cancelled = FALSE;
        args->get_Cancel(&cancelled);
        if (!cancelled) {
          self->started[id] = uri;
          self->latest_navigation = id;
        }
        return result;
      }).get(),
      &token);
  view->add_NavigationCompleted(
      NavigationCompletedHandler::make([weak](ICoreWebView2*,
                                              ICoreWebView2NavigationCompletedEventArgs* args) {
        auto self = weak.lock();
        if (!self) return S_OK;
        UINT64 id = 0;
        BOOL success = FALSE;
        COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        args->get_NavigationId(&id);
        args->get_IsSuccess(&success);
        args->get_WebErrorStatus(&status);
        const auto found = self->started.find(id);
        const std::string address = found != self->started.end() ? found->second : "";
        if (found != self->started.end()) self->started.erase(found);
        if (id == self->own_document_id) return S_OK;
        if (success != FALSE) {
          self->hangs.page_loaded();
          self->failed_address.clear();
          self->schedule.reset();
          self->stop_retrying();
          return S_OK;
        }
        if (status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED || address.empty()) {
          return S_OK;
        }
        if (self->world == World::workspace) {
          // Perhaps a download: the page stays unless none is reported in time
          // and no other navigation has started meanwhile.
          using Verdict = DownloadAborts::Verdict;
          const auto failed_at = std::chrono::steady_clock::now();
          const Verdict verdict = self->aborts.judge(status, failed_at, false);
          if (verdict == Verdict::dropped) return S_OK;
          if (verdict == Verdict::held &&
              run_after(std::chrono::duration_cast<std::chrono::milliseconds>(DownloadAborts::wait),
                        [weak, address, status, failed_at, id] {
                          auto alive = weak.lock();
                          if (alive && alive->latest_navigation == id &&
                              alive->aborts.judge(status, failed_at, true) == Verdict::failed) {
                            alive->load_failed(address, status);
                          }
                        })) {
            return S_OK;
          }
        }
        self->load_failed(address, status);
        return S_OK;
      }).get(),
      &token);
  view->add_NewWindowRequested(
      NewWindowHandler::make([weak](ICoreWebView2*,
                                    ICoreWebView2NewWindowRequestedEventArgs* args) {
        auto self = weak.lock();
        if (!self) return args->put_Handled(TRUE);
        return on_new_window_requested(args, self->world,
                                       [&](const std::string& a) { self->open(a); });
      }).get(),
      &token);
  view->add_ProcessFailed(
      ProcessFailedHandler::make([weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        auto self = weak.lock();
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (self && SUCCEEDED(args->get_ProcessFailedKind(&kind))) self->crashed(kind);
        return S_OK;
      }).get(),
      &token);

  if (state->world == World::vault) {
    ComPtr<ICoreWebView2Environment> environment(env);
    view->AddWebResourceRequestedFilter(builtin_page_filter.data(),
                                        COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    view->add_WebResourceRequested(
        ResourceRequestedHandler::make([environment](
                                           ICoreWebView2*,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) {
          return serve_builtin_request(environment.get(), args);
        }).get(),
        &token);
    view->add_WebMessageReceived(
        WebMessageHandler::make([weak](ICoreWebView2*,
                                       ICoreWebView2WebMessageReceivedEventArgs* args) {
          auto self = weak.lock();
          if (!self) return S_OK;
          const auto message = read_page_message(args);
          if (!message) return S_OK;
          const CallerPage caller{.window_label = self->host.settings.label,
                                  .page = pages::PageKind::local};
          deliver(
              *message,
              [self, caller](std::string_view call, commands::ReplyChannel reply) {
                return self->host.bridge->handle(call, caller, std::move(reply));
              },
              [weak](const std::string& text) {
                if (auto alive = weak.lock()) alive->post(text);
              });
          return S_OK;
        }).get(),
        &token);
  } else {
    // The page's notifications show on the tray icon, named by their site.
    if (auto later = state->view.query<ICoreWebView2_24>(IID_ICoreWebView2_24)) {
      later->add_NotificationReceived(
          NotificationHandler::make([weak](ICoreWebView2*,
                                           ICoreWebView2NotificationReceivedEventArgs* args) {
            auto self = weak.lock();
            if (!self) return args->put_Handled(TRUE);
            return on_notification_received(
                args, self->notifications,
                [weak](const NotificationText& text, std::function<void()> clicked) {
                  auto alive = weak.lock();
                  if (alive && alive->host.notify) {
                    alive->host.notify(text.summary, text.body, std::move(clicked));
                  }
                },
                NotificationRateLimit::Clock::now());
          }).get(),
          &token);
    }
    view->add_PermissionRequested(
        PermissionHandler::make([weak](ICoreWebView2*,
                                       ICoreWebView2PermissionRequestedEventArgs* args) {
          auto self = weak.lock();
          if (!self) return args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
          return on_permission_requested(args, self->answers, self->site_question());
        }).get(),
        &token);
    // A key pressed in the view is the user's action (the runtime's own keys
    // still work: nothing is marked handled).
    state->controller->add_AcceleratorKeyPressed(
        AcceleratorKeyHandler::make([weak](ICoreWebView2Controller*,
                                           ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
          COREWEBVIEW2_KEY_EVENT_KIND kind{};
          auto self = weak.lock();
          if (self && SUCCEEDED(args->get_KeyEventKind(&kind)) &&
              (kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN ||
               kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN)) {
            self->last_action = std::chrono::steady_clock::now();
          }
          return S_OK;
        }).get(),
        &token);
    state->downloads = std::make_shared<DownloadDesk>(DownloadDesk::Ui{
        .confirm = state->site_question(),
        .ask =
            [weak](std::string folder, std::string name,
                   std::function<void(std::optional<std::string>)> done) {
              auto alive = weak.lock();
              if (!alive) return done(std::nullopt);
              alive->host.shell->dialogs().pick_save_path(
                  alive->host.settings.label, std::move(folder), std::move(name), std::move(done));
            },
        .show =
            [weak](const DownloadNotice& notice) {
              if (auto alive = weak.lock()) alive->show_download(notice);
            },
    });
    if (auto later = state->view.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
      later->add_DownloadStarting(
          DownloadHandler::make([weak](ICoreWebView2*,
                                       ICoreWebView2DownloadStartingEventArgs* args) {
            auto self = weak.lock();
            if (!self) return args->put_Cancel(TRUE);
            self->aborts.download_started(std::chrono::steady_clock::now());
            return self->downloads->on_download_starting(args, self->document(), self->last_action);
          }).get(),
          &token);
    }
  }
  return S_OK;
}

class WebView2Content final : public win32::WebContent {
 public:
  explicit WebView2Content(std::shared_ptr<ViewState> state) : m_state(std::move(state)) {}
  ~WebView2Content() override {
    m_state->stop_retrying();
    m_state->network.reset();
    if (m_state->downloads) m_state->downloads->cancel_waiting();
    if (m_state->controller) m_state->controller->Close();
    m_state->view.reset();
    m_state->controller.reset();
  }

  void resize(const RECT& client) override {
    m_state->bounds = client;
    if (m_state->controller) m_state->controller->put_Bounds(client);
  }
  void window_moved() override {
    if (m_state->controller) m_state->controller->NotifyParentWindowPositionChanged();
  }
  void set_visible(bool visible) override {
    m_state->visible = visible;
    if (m_state->controller) m_state->controller->put_IsVisible(visible ? TRUE : FALSE);
  }
  void focus() override {
    if (m_state->controller) {
      m_state->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
  }
  void send_page_event(std::string_view event, std::string_view detail) override {
    if (m_state->world == World::vault) m_state->post(page_event_message(event, detail));
  }
  [[nodiscard]] bool is_away_from_home() const override {
    return m_state->world == World::workspace &&
           away_from_home(m_state->document(), !m_state->failed_address.empty(),
                          m_state->same_site);
  }
  void go_home() override {
    if (m_state->world == World::workspace) m_state->go_home();
  }

 private:
  std::shared_ptr<ViewState> m_state;
};

// Makes the view once the environment is there: controller, handlers, scripts,
// then the first address.
void start_view(const std::weak_ptr<ViewState>& weak, ICoreWebView2Environment* environment,
                const std::string& failure) {
  auto state = weak.lock();
  if (!state) return;
  if (environment == nullptr) {
    base::log_warning("web view not created: " + failure);
    return;
  }
  ComPtr<ICoreWebView2Environment> env(environment);
  auto created =
      ControllerCreated::make([weak, env](HRESULT result, ICoreWebView2Controller* controller) {
        auto self = weak.lock();
        if (!self) {
          if (controller != nullptr) controller->Close();
          return S_OK;
        }
        if (FAILED(result) || controller == nullptr) {
          base::log_warning("web view not created (" + hresult_text(result) + ")");
          return S_OK;
        }
        self->controller = controller;
        if (FAILED(controller->get_CoreWebView2(self->view.put())) || !self->view) return S_OK;
        controller->put_Bounds(self->bounds);
        controller->put_IsVisible(self->visible ? TRUE : FALSE);
        if (const HRESULT attached = attach_handlers(self, env.get()); FAILED(attached)) {
          base::log_warning("web view not set up (" + hresult_text(attached) + ")");
          controller->Close();
          self->view.reset();
          self->controller.reset();
          return S_OK;
        }
        // The bridge's script must be in place before the first document starts.
        const std::string script = self->world == World::vault
                                       ? bridge_relay_script(self->host.bridge->key())
                                       : denied_bridge_script() + ";\n" + print_guard_script();
        self->view->AddScriptToExecuteOnDocumentCreated(
            widen(script).c_str(),
            ScriptAdded::make([weak](HRESULT added, LPCWSTR) {
              auto alive = weak.lock();
              if (!alive || !alive->view) return S_OK;
              if (FAILED(added)) {
                base::log_warning("page script not added (" + hresult_text(added) + ")");
                return S_OK;
              }
              alive->program_navigation_next = true;
              alive->view->Navigate(widen(alive->start_address).c_str());
              return S_OK;
            }).get());
        return S_OK;
      });
  if (state->world == World::vault) {
    // The vault keeps nothing: an InPrivate controller in its own environment.
    auto later = env.query<ICoreWebView2Environment10>(IID_ICoreWebView2Environment10);
    ComPtr<ICoreWebView2ControllerOptions> options;
    if (!later || FAILED(later->CreateCoreWebView2ControllerOptions(options.put())) ||
        FAILED(options->put_IsInPrivateModeEnabled(TRUE))) {
      base::log_warning("web view not created: WebView2 runtime too old for private views");
      return;
    }
    later->CreateCoreWebView2ControllerWithOptions(state->host.window, options.get(),
                                                   created.get());
    return;
  }
  env->CreateCoreWebView2Controller(state->host.window, created.get());
}

}  // namespace

win32::WebContentFactory make_content_factory() {
  auto runtime = std::make_shared<std::unique_ptr<Runtime>>();
  auto failure = std::make_shared<std::string>();
  return [runtime, failure](const win32::WebContentHost& host)
             -> std::expected<std::unique_ptr<win32::WebContent>, std::string> {
    if (!failure->empty()) return std::unexpected(*failure);
    if (!*runtime) {
      auto loader = load_webview2();
      if (!loader) {
        *failure = loader.error();
        show_missing_runtime_box();
        return std::unexpected(*failure);
      }
      *runtime = std::make_unique<Runtime>(Runtime{.loader = *loader});
    }
    auto state = std::make_shared<ViewState>();
    state->host = host;
    const bool builtin = host.settings.content.kind == PageContent::Kind::builtin_page;
    state->world = builtin ? World::vault : World::workspace;
    state->start_address =
        builtin ? std::string(pages::page_origin) + "/" + host.settings.content.target
                : host.settings.content.target;
    state->same_site = workspace_site_rule(state->start_address);
    EnvironmentSlot& slot = builtin ? (*runtime)->vault : (*runtime)->workspace;
    const std::weak_ptr<ViewState> weak = state;
    if (!builtin) {
      // Without the system's network events, the timed retries remain.
      auto watch = NetworkWatch::start([weak] {
        if (auto alive = weak.lock()) alive->retry_now();
      });
      if (watch) {
        state->network = std::move(*watch);
      } else {
        base::log_warning("network changes not watched: " + watch.error());
      }
    }
    slot.use((*runtime)->loader,
             [weak](ICoreWebView2Environment* environment, const std::string& failed) {
               start_view(weak, environment, failed);
             });
    return std::make_unique<WebView2Content>(std::move(state));
  };
}

}  // namespace dervalon::shell::webview2

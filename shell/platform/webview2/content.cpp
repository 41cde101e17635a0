/*
 * Creates the WebView2 view of a window, either for the remote workspace or for the built-in vault
 * pages, in a chain of asynchronous steps. The factory loads the runtime once and asks the
 * environment slot of the window's world for an environment; start_view then creates the
 * controller, attaches the handlers, registers the document script and loads the first address
 * when that script is in place. The returned content object owns the ViewState while the callbacks
 * hold it weakly, so closing the window midway ends the chain. Size and visibility set before the
 * controller exists are kept there and applied later.
 */
#include "shell/platform/webview2/content.hpp"

#include <shlobj.h>

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "dervalon/identity.hpp"
#include "shell/page_bridge.hpp"
#include "shell/pages/permissions.hpp"
#include "shell/platform/webview2/bridge_channel.hpp"
#include "shell/platform/webview2/builtin_pages.hpp"
#include "shell/platform/webview2/callback.hpp"
#include "shell/platform/webview2/environment_options.hpp"
#include "shell/platform/webview2/load_failure.hpp"
#include "shell/platform/webview2/loader.hpp"
#include "shell/platform/webview2/network_watch.hpp"
#include "shell/platform/webview2/relay_script.hpp"
#include "shell/platform/webview2/view_policy.hpp"
#include "shell/platform/webview2/workspace_host.hpp"
#include "shell/platform/webview2/workspace_view.hpp"
#include "shell/problem_page.hpp"
#include "shell/reload_budget.hpp"

namespace dervalon::shell::webview2 {
namespace {

// The buffer fits "0x", eight digits and the terminator, 11 characters in all. E_FAIL comes out as
// "0x80004005". The cast matches %lX, since HRESULT is signed.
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
  // The shell wants the pointer freed after a failure as well; CoTaskMemFree accepts null.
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

  // Calls `ready` at once when the outcome is known, which may be before this returns, and
  // otherwise queues it. If two windows ask while the environment is starting, the first call
  // starts it, the second only joins the queue, and finish() answers both in that order.
  void use(const Loader& loader, EnvironmentReady ready) {
    if (m_environment) return ready(m_environment.get(), {});
    // A failure is final for this slot: later windows get the same text and no new attempt is
    // made.
    if (!m_failure.empty()) return ready(nullptr, m_failure);
    // Queued before anything is started, so that a finish() from the error paths below reaches
    // this caller too.
    m_waiting.push_back(std::move(ready));
    if (m_starting) return;
    m_starting = true;
    // Environments that share a user data folder must also share their options. The worlds use
    // different options, so each has its own folder.
    auto folder = data_folder(m_world == World::workspace ? L"web" : L"vault-web");
    if (!folder) return finish(nullptr, folder.error());
    const auto options = m_world == World::workspace ? remote_page_environment_options()
                                                     : builtin_page_environment_options();
    const HRESULT started = loader.create_environment(
        nullptr, folder->c_str(), options.get(),
        EnvironmentCreated::make([this](HRESULT result, ICoreWebView2Environment* environment) {
          // Success without an environment also counts as a failure. That way a null environment
          // comes with a non-empty text, which use() relies on to recognise a failed slot.
          finish(SUCCEEDED(result) ? environment : nullptr,
                 SUCCEEDED(result) && environment != nullptr
                     ? std::string()
                     : "WebView2 ortamı başlatılamadı (" + hresult_text(result) + ")");
          return S_OK;
        }).get());
    // When the call itself is refused, the waiting windows are answered here. Should the handler
    // have run as well, finish() ignores the second answer.
    if (FAILED(started)) {
      finish(nullptr, "WebView2 ortamı başlatılamadı (" + hresult_text(started) + ")");
    }
  }

 private:
  void finish(ICoreWebView2Environment* environment, const std::string& failure) {
    if (!m_starting) return;  // already answered
    m_starting = false;
    // The runtime only lends the pointer; storing it in the ComPtr adds the reference that keeps
    // the environment for later windows.
    m_environment = environment;
    m_failure = failure;
    if (!failure.empty()) base::log_warning(failure);
    // The queue is moved out before the callbacks run. One of them may lead back into use(), which
    // then finds the outcome already stored and does not change the list being walked.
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

// Shared by all windows of one factory. The environment handler keeps a pointer to its slot, so a
// Runtime must stay at one address once use() has been called.
struct Runtime {
  Loader loader;
  EnvironmentSlot workspace{World::workspace};
  EnvironmentSlot vault{World::vault};
};

// What the content object and the asynchronous handlers share about one window. `controller` and
// `view` are null until the controller has been created, and again after a failed setup, so users
// check them first.
struct ViewState : std::enable_shared_from_this<ViewState> {
  win32::WebContentHost host;
  World world = World::workspace;
  std::string start_address;
  RECT bounds{};
  bool visible = true;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  // The workspace: the window's part and the view's adapter onto the shared policy.
  std::shared_ptr<Win32WorkspaceHost> surroundings;
  // Null for the vault, and tested for that by load_start and attach_handlers. It is built on
  // `surroundings` and declared after it, so it is destroyed before it.
  std::shared_ptr<WorkspaceView> workspace;
  std::unique_ptr<NetworkWatch> network;
  // The vault: our problem page is next, and reloads after its process ended.
  bool own_document_next = false;
  // The navigation id of the latest problem page, by which its completion is told apart from that
  // of a built-in page.
  UINT64 own_document_id = 0;
  ReloadBudget reloads;

  // Without a view the message is dropped: a reply may arrive after the window's view has gone.
  void post(const std::string& message) const {
    if (view) view->PostWebMessageAsString(widen(message).c_str());
  }

  // The window's own address, once the view is ready for it.
  void load_start() {
    // The workspace's address goes through its adapter; the vault's is navigated to directly and
    // served by the resource handler.
    if (workspace) return workspace->load(start_address);
    view->Navigate(widen(start_address).c_str());
  }

  // The vault's page of ours in place of the built-in page, with a way to try again.
  void show_vault_problem(const std::string& lead, const std::string& reason) {
    // Trying again leads to the index page of the private origin, whichever built-in page had
    // failed.
    const ProblemPage page{.title = "Yerel Kasa sayfası yüklenemedi",
                           .lead = lead,
                           .address = {},
                           .reason = reason,
                           .engine_text = {},
                           .retry_address = std::string(pages::page_origin) + "/index.html",
                           .home_address = {},
                           .note = {}};
    // The flag announces the coming navigation to the NavigationStarting handler. If the call
    // fails no navigation follows, and the flag stays false so that a later blank page is not
    // taken for this one.
    own_document_next = SUCCEEDED(view->NavigateToString(widen(problem_page_html(page)).c_str()));
  }

  void vault_crashed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    // Only the end or hang of the page's main renderer is answered with a reload; other kinds are
    // just logged and use up none of the budget.
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
        kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
      base::log_warning("a WebView2 process ended (kind " + std::to_string(static_cast<int>(kind)) +
                        ")");
      return;
    }
    // The budget stops a page that crashes on every load from reloading without end. The sentence
    // below names the limit as three times in a minute, so a change to ReloadBudget has to be
    // carried over to it.
    if (reloads.take(ReloadBudget::Clock::now())) {
      view->Reload();
      return;
    }
    show_vault_problem("Sayfa bir dakika içinde üç kez beklenmedik biçimde kapandı.", {});
  }
};

// The vault view's handlers; the workspace view's are its adapter's.
void attach_vault_handlers(const std::shared_ptr<ViewState>& state, ICoreWebView2Environment* env) {
  ICoreWebView2* view = state->view.get();
  // The state owns the view and the view owns its handlers, so a strong capture would keep all
  // three alive for good.
  const std::weak_ptr<ViewState> weak = state;
  // One token serves all registrations because no handler is removed singly; they go with the
  // view.
  EventRegistrationToken token{};
  view->add_NavigationStarting(
      NavigationStartingHandler::make([weak](ICoreWebView2*,
                                             ICoreWebView2NavigationStartingEventArgs* args) {
        auto self = weak.lock();
        // With the state gone there is nobody left to judge the address, so the navigation is
        // cancelled.
        if (!self) return args->put_Cancel(TRUE);
        LPWSTR raw = nullptr;
        args->get_Uri(&raw);
        const std::string uri = take_string(raw);
        // A document loaded from a string may report either form of address. The flag lets through
        // one such navigation; without it these addresses go to the ordinary vault check below.
        if (self->own_document_next && (uri == "about:blank" || uri.starts_with("data:"))) {
          // The program's own problem page, loaded from a string.
          self->own_document_next = false;
          // Remembered for the completion handler, which must not answer a failed problem page
          // with another one.
          args->get_NavigationId(&self->own_document_id);
          return S_OK;
        }
        return vault_navigation_starting(args);
      }).get(),
      &token);
  view->add_NavigationCompleted(
      NavigationCompletedHandler::make([weak](ICoreWebView2*,
                                              ICoreWebView2NavigationCompletedEventArgs* args) {
        auto self = weak.lock();
        UINT64 id = 0;
        BOOL success = FALSE;
        COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        args->get_NavigationId(&id);
        args->get_IsSuccess(&success);
        args->get_WebErrorStatus(&status);
        // Nothing is shown for a closed window, a success, our own problem page or a cancelled
        // navigation. The last covers addresses refused by the starting handler: the page already
        // on screen stays.
        if (!self || success != FALSE || id == self->own_document_id ||
            status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) {
          return S_OK;
        }
        const LoadFailure why = load_failure(status);
        // The engine's own text stands in when there is no sentence for this status.
        self->show_vault_problem("Yerleşik sayfa açılamadı.",
                                 why.sentence.empty() ? why.engine_text : why.sentence);
        return S_OK;
      }).get(),
      &token);
  view->add_NewWindowRequested(
      NewWindowHandler::make([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        return vault_new_window_requested(args);
      }).get(),
      &token);
  view->add_ProcessFailed(
      ProcessFailedHandler::make([weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        auto self = weak.lock();
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (self && SUCCEEDED(args->get_ProcessFailedKind(&kind))) self->vault_crashed(kind);
        return S_OK;
      }).get(),
      &token);
  // `env` is borrowed, while requests keep coming for the life of the view. The handler therefore
  // holds its own reference, needed to create each response.
  ComPtr<ICoreWebView2Environment> environment(env);
  // Without a matching filter the event below is not raised. data() may be passed as a C string
  // because the view covers a whole literal.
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
        // The caller's identity is taken from the window's settings and not from the message, so a
        // page cannot name another window.
        const CallerPage caller{.window_label = self->host.settings.label,
                                .page = pages::PageKind::local};
        // The state is held strongly while the bridge handles the call, but only weakly by the
        // reply path: a reply may come much later and must not keep a closed window's state alive.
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
}

HRESULT attach_handlers(const std::shared_ptr<ViewState>& state, ICoreWebView2Environment* env) {
  // The workspace adapter attaches its own handlers; the rest of this function is for the vault.
  if (state->workspace) return state->workspace->attach(state->view.get(), state->controller.get());
  ComPtr<ICoreWebView2Settings> settings;
  if (const HRESULT got = state->view->get_Settings(settings.put()); FAILED(got)) return got;
  // Settings come before handlers and the first load. If they cannot be applied, the error makes
  // start_view close the controller, so no vault page runs under default settings.
  if (const HRESULT set = apply_settings(settings.get(), World::vault); FAILED(set)) return set;
  attach_vault_handlers(state, env);
  return S_OK;
}

// The window's handle on its view. It exists before the controller does, so each method has to
// work, or do nothing, without one.
class WebView2Content final : public win32::WebContent {
 public:
  explicit WebView2Content(std::shared_ptr<ViewState> state) : m_state(std::move(state)) {}
  // The order matters: first no more network events, then the adapter lets go of the view, and
  // only then is the controller closed and released. If the controller is still being created, its
  // completion handler finds the state gone and closes it there.
  ~WebView2Content() override {
    m_state->network.reset();
    if (m_state->workspace) m_state->workspace->detach();
    if (m_state->controller) m_state->controller->Close();
    m_state->view.reset();
    m_state->controller.reset();
  }

  void resize(const RECT& client) override {
    // Stored even when there is no controller yet; start_view applies the latest value.
    // set_visible works the same way.
    m_state->bounds = client;
    if (m_state->controller) m_state->controller->put_Bounds(client);
  }
  void window_moved() override {
    // The view gets no message when its top-level window moves, and without this call its popups
    // could open at the old place.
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
    // Only the vault's page has the relay for these events; for a workspace window the event is
    // dropped.
    if (m_state->world == World::vault) m_state->post(page_event_message(event, detail));
  }
  [[nodiscard]] bool is_away_from_home() const override {
    // False for the vault, which has no workspace policy.
    return m_state->workspace && m_state->workspace->policy().away_from_home();
  }
  void go_home() override {
    if (m_state->workspace) m_state->workspace->policy().go_home();
  }

 private:
  std::shared_ptr<ViewState> m_state;
};

// Makes the view once the environment is there: controller, handlers, scripts,
// then the first address.
void start_view(const std::weak_ptr<ViewState>& weak, ICoreWebView2Environment* environment,
                const std::string& failure) {
  // The window may have closed while the environment was starting.
  auto state = weak.lock();
  if (!state) return;
  if (environment == nullptr) {
    base::log_warning("web view not created: " + failure);
    return;
  }
  // Held by the completion handler too, so the environment is still there when the controller
  // arrives.
  ComPtr<ICoreWebView2Environment> env(environment);
  auto created =
      ControllerCreated::make([weak, env](HRESULT result, ICoreWebView2Controller* controller) {
        auto self = weak.lock();
        if (!self) {
          // No content object is left to close this controller, so it has to happen here.
          if (controller != nullptr) controller->Close();
          return S_OK;
        }
        if (FAILED(result) || controller == nullptr) {
          base::log_warning("web view not created (" + hresult_text(result) + ")");
          return S_OK;
        }
        self->controller = controller;
        if (FAILED(controller->get_CoreWebView2(self->view.put())) || !self->view) return S_OK;
        // These are the latest values the window asked for, not those from the time the creation
        // began.
        controller->put_Bounds(self->bounds);
        controller->put_IsVisible(self->visible ? TRUE : FALSE);
        if (const HRESULT attached = attach_handlers(self, env.get()); FAILED(attached)) {
          base::log_warning("web view not set up (" + hresult_text(attached) + ")");
          controller->Close();
          // Cleared so that the content object's methods see no view instead of calling a closed
          // one.
          self->view.reset();
          self->controller.reset();
          return S_OK;
        }
        // The bridge's script must be in place before the first document starts.
        const std::string script = self->world == World::vault
                                       ? bridge_relay_script(self->host.bridge->key())
                                       : denied_bridge_script() + ";\n" + print_guard_script();
        // Registration is asynchronous, so the first load waits for its completion. The vault gets
        // the relay with the bridge's key, the workspace a script without it.
        self->view->AddScriptToExecuteOnDocumentCreated(
            widen(script).c_str(),
            ScriptAdded::make([weak](HRESULT added, LPCWSTR) {
              auto alive = weak.lock();
              if (!alive || !alive->view) return S_OK;
              // The start address is not loaded in this case, so no document runs without the
              // script.
              if (FAILED(added)) {
                base::log_warning("page script not added (" + hresult_text(added) + ")");
                return S_OK;
              }
              alive->load_start();
              return S_OK;
            }).get());
        return S_OK;
      });
  if (state->world == World::vault) {
    // The vault keeps nothing: an InPrivate controller in its own environment.
    auto later = env.query<ICoreWebView2Environment10>(IID_ICoreWebView2Environment10);
    ComPtr<ICoreWebView2ControllerOptions> options;
    // The null check must come first, since the next call goes through `later`. If any step fails
    // the view is given up; an ordinary controller in its place would leave the vault's data on
    // disk.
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

// Copies of the returned factory share one runtime and one failure text through the two shared
// pointers. The runtime is loaded with the first window, not here.
win32::WebContentFactory make_content_factory() {
  auto runtime = std::make_shared<std::unique_ptr<Runtime>>();
  auto failure = std::make_shared<std::string>();
  return [runtime, failure](const win32::WebContentHost& host)
             -> std::expected<std::unique_ptr<win32::WebContent>, std::string> {
    // After a failed load, later windows get the stored error at once, so the message box appears
    // a single time.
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
    // A builtin target is a path without a leading slash: "index.html" becomes the private origin
    // plus "/index.html". A workspace target is already a full address.
    state->start_address =
        builtin ? std::string(pages::page_origin) + "/" + host.settings.content.target
                : host.settings.content.target;
    EnvironmentSlot& slot = builtin ? (*runtime)->vault : (*runtime)->workspace;
    const std::weak_ptr<ViewState> weak = state;
    if (!builtin) {
      state->surroundings =
          std::make_shared<Win32WorkspaceHost>(host.window, *host.shell, host.notify);
      state->workspace = std::make_shared<WorkspaceView>(state->start_address, host.settings.label,
                                                         *host.shell, *state->surroundings);
      // Without the system's network events, the timed retries remain.
      auto watch = NetworkWatch::start([weak] {
        // The state owns the watch, so a strong capture would be a cycle. The check also covers an
        // event that arrives while the window is closing.
        if (auto alive = weak.lock(); alive && alive->workspace)
          alive->workspace->network_returned();
      });
      if (watch) {
        state->network = std::move(*watch);
      } else {
        base::log_warning("network changes not watched: " + watch.error());
      }
    }
    // This may run start_view before it returns, which works because the local `state` still owns
    // the ViewState. A failed environment is only logged there; the window still gets a content
    // object, with no view in it.
    slot.use((*runtime)->loader,
             [weak](ICoreWebView2Environment* environment, const std::string& failed) {
               start_view(weak, environment, failed);
             });
    // From here on the content object is the owner, and destroying it makes the pending callbacks
    // do nothing.
    return std::make_unique<WebView2Content>(std::move(state));
  };
}

}  // namespace dervalon::shell::webview2

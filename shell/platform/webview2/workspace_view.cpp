/*
 * Connects the runtime's events to the workspace policy and carries out what the policy asks for.
 * attach() registers handlers that hold this object weakly; they turn navigations, downloads,
 * crashes and key presses into calls on m_policy, and its verdict on a navigation goes back to the
 * runtime. In the other direction the policy loads pages, runs timers and opens dialogs through
 * the methods in the last part. The two directions meet in shared state: m_program_next and
 * m_own_page_next announce a navigation the program has asked for, while m_started and m_latest
 * tie a completion or a held failure to its navigation.
 */
#include "shell/platform/webview2/workspace_view.hpp"

#include <utility>

#include "base/log.hpp"
#include "shell/platform/webview2/callback.hpp"
#include "shell/platform/webview2/load_failure.hpp"
#include "shell/platform/webview2/notifications.hpp"
#include "shell/platform/webview2/page_requests.hpp"
#include "shell/platform/webview2/view_policy.hpp"

namespace dervalon::shell::webview2 {
namespace {

using Frame = WorkspacePolicy::Frame;

// Whether a navigation is a reload or a step in the history; runtimes too old to tell
// report neither.
bool history_step(ICoreWebView2NavigationStartingEventArgs* args) {
  const ComPtr<ICoreWebView2NavigationStartingEventArgs> held(args);
  auto later = held.query<ICoreWebView2NavigationStartingEventArgs3>(
      IID_ICoreWebView2NavigationStartingEventArgs3);
  COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
  // Without the newer interface, or when the kind cannot be read, the answer is false, and
  // navigation_starting() then goes by its other facts alone.
  return later && SUCCEEDED(later->get_NavigationKind(&kind)) &&
         kind != COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
}

}  // namespace

WorkspaceView::WorkspaceView(std::string home, std::string label, WebViewShell& shell,
                             WorkspaceHost& host)
    : m_label(std::move(label)), m_shell(shell), m_host(host), m_policy(std::move(home), *this) {}

WorkspaceView::~WorkspaceView() { detach(); }

// Once m_view is empty, load(), reload(), go_back(), show_page() and end_page() do nothing and
// address() is empty. The destructor calls this again after an earlier detach, so m_policy.close()
// has to bear a second call.
void WorkspaceView::detach() {
  m_policy.close();
  m_view.reset();
}

HRESULT WorkspaceView::attach(ICoreWebView2* view, ICoreWebView2Controller* controller) {
  ComPtr<ICoreWebView2Settings> settings;
  if (const HRESULT got = view->get_Settings(settings.put()); FAILED(got)) return got;
  // Settings come before the view is taken and the handlers are added: if they cannot be applied,
  // attach() fails with nothing registered and m_view as it was.
  if (const HRESULT set = apply_settings(settings.get(), World::workspace); FAILED(set)) return set;
  m_view = view;
  // A shared_ptr must own this object by now. Otherwise the weak pointer is empty for good and the
  // handlers treat the view as gone, cancelling every navigation.
  const std::weak_ptr<WorkspaceView> weak = weak_from_this();
  // Overwritten by each registration, as no handler is ever removed by its token; the weak pointer
  // is what ends their effect.
  EventRegistrationToken token{};
  // What arrives after the view has gone is refused.
  view->add_NavigationStarting(
      NavigationStartingHandler::make([weak](ICoreWebView2*,
                                             ICoreWebView2NavigationStartingEventArgs* args) {
        auto self = weak.lock();
        return self ? self->navigation_starting(args, Frame::top) : args->put_Cancel(TRUE);
      }).get(),
      &token);
  // Frames inside the page go through the same method, but as Frame::sub they neither use up the
  // program's flags nor enter m_started.
  view->add_FrameNavigationStarting(
      NavigationStartingHandler::make([weak](ICoreWebView2*,
                                             ICoreWebView2NavigationStartingEventArgs* args) {
        auto self = weak.lock();
        return self ? self->navigation_starting(args, Frame::sub) : args->put_Cancel(TRUE);
      }).get(),
      &token);
  view->add_NavigationCompleted(
      NavigationCompletedHandler::make([weak](ICoreWebView2*,
                                              ICoreWebView2NavigationCompletedEventArgs* args) {
        auto self = weak.lock();
        return self ? self->navigation_completed(args) : S_OK;
      }).get(),
      &token);
  view->add_NewWindowRequested(
      NewWindowHandler::make([weak](ICoreWebView2*,
                                    ICoreWebView2NewWindowRequestedEventArgs* args) {
        auto self = weak.lock();
        return self ? self->new_window_requested(args) : args->put_Handled(TRUE);
      }).get(),
      &token);
  view->add_ProcessFailed(
      ProcessFailedHandler::make([weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        auto self = weak.lock();
        return self ? self->process_failed(args) : S_OK;
      }).get(),
      &token);
  view->add_PermissionRequested(
      PermissionHandler::make([weak](ICoreWebView2*,
                                     ICoreWebView2PermissionRequestedEventArgs* args) {
        auto self = weak.lock();
        return self ? on_permission_requested(args, self->m_policy)
                    : args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
      }).get(),
      &token);
  view->add_ScriptDialogOpening(
      ScriptDialogHandler::make([weak](ICoreWebView2*,
                                       ICoreWebView2ScriptDialogOpeningEventArgs* args) {
        auto self = weak.lock();
        return self ? on_script_dialog_opening(args, self->m_policy) : S_OK;
      }).get(),
      &token);
  const ComPtr<ICoreWebView2> held(view);
  // Each newer interface is asked for on its own. A runtime that lacks one does not report that
  // event here, and attach() still succeeds.
  if (auto later = held.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
    later->add_DownloadStarting(
        DownloadHandler::make([weak](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
          auto self = weak.lock();
          return self ? self->on_download_starting(args) : args->put_Cancel(TRUE);
        }).get(),
        &token);
  }
  if (auto later = held.query<ICoreWebView2_18>(IID_ICoreWebView2_18)) {
    later->add_LaunchingExternalUriScheme(
        ExternalSchemeHandler::make([weak](ICoreWebView2*,
                                           ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
          auto self = weak.lock();
          return self ? self->on_launching_external_uri_scheme(args) : args->put_Cancel(TRUE);
        }).get(),
        &token);
  }
  if (auto later = held.query<ICoreWebView2_24>(IID_ICoreWebView2_24)) {
    later->add_NotificationReceived(
        NotificationHandler::make([weak](ICoreWebView2*,
                                         ICoreWebView2NotificationReceivedEventArgs* args) {
          auto self = weak.lock();
          return self ? self->on_notification_received(args) : args->put_Handled(TRUE);
        }).get(),
        &token);
  }
  // The controller may be null; then key presses are not reported to the policy.
  if (controller != nullptr) {
    // A key pressed in the view is the user's action; the runtime's own keys still
    // work, as nothing is marked handled.
    controller->add_AcceleratorKeyPressed(
        AcceleratorKeyHandler::make([weak](ICoreWebView2Controller*,
                                           ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
          COREWEBVIEW2_KEY_EVENT_KIND kind{};
          auto self = weak.lock();
          if (self && SUCCEEDED(args->get_KeyEventKind(&kind)) &&
              (kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN ||
               kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN)) {
            self->m_policy.user_acted();
            // Alt+Left goes back through the policy, which first ends a page that would
            // hold the window; the runtime's own step back would wait for it.
            UINT key = 0;
            // A key pressed with Alt held arrives as a system key, so a plain Left, which moves
            // the caret, does not get here. The high bit of GetKeyState() is set while Alt is
            // down.
            if (kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN &&
                SUCCEEDED(args->get_VirtualKey(&key)) && key == VK_LEFT &&
                (GetKeyState(VK_MENU) & 0x8000) != 0) {
              // Marked handled so that the runtime does not take its own step back on top of the
              // policy's.
              args->put_Handled(TRUE);
              self->m_policy.go_back();
            }
          }
          return S_OK;
        }).get(),
        &token);
  }
  return S_OK;
}

// --- Events ---

HRESULT WorkspaceView::navigation_starting(ICoreWebView2NavigationStartingEventArgs* args,
                                           Frame frame) {
  UINT64 id = 0;
  LPWSTR raw = nullptr;
  BOOL user = FALSE;
  BOOL redirected = FALSE;
  const HRESULT read = args->get_Uri(&raw);
  const std::string uri = take_string(raw);
  // What cannot be read cannot be judged: it does not load.
  if (FAILED(read) || FAILED(args->get_NavigationId(&id)) ||
      FAILED(args->get_IsUserInitiated(&user)) || FAILED(args->get_IsRedirected(&redirected))) {
    return args->put_Cancel(TRUE);
  }
  // Both tests are needed. The flag alone would let another navigation that comes first pass
  // unjudged; the address alone would let any data: address of the page's do so.
  if (frame == Frame::top && m_own_page_next &&
      (uri == "about:blank" || uri.starts_with("data:"))) {
    // Our own page, loaded from a string.
    m_own_page_next = false;
    // The page is left out of m_started, so it has no address there, and navigation_completed()
    // recognises it by this id.
    m_own_page = id;
    return S_OK;
  }
  // Cleared by the first top navigation to get here. The frame is tested first, so that a
  // navigation inside a frame does not use the flag up.
  const bool by_program = frame == Frame::top && std::exchange(m_program_next, false);
  // Whether the user picked this very address. A click on a link gives user TRUE and redirected
  // FALSE, so it is chosen; if the server then redirects, the event comes again with redirected
  // TRUE and is not, so one click does not count twice. What load(), reload() or go_back() started
  // is not chosen either.
  const bool chosen = user != FALSE && redirected == FALSE && !by_program && !history_step(args);
  NavigationFacts facts;
  facts.target = uri;
  facts.link_click = chosen;
  facts.mouse_button = chosen ? 1 : 0;
  facts.user_gesture = chosen;
  facts.redirect = redirected != FALSE;
  // Returning here keeps a refused navigation out of m_started, so its completion finds no address
  // and reports no failure.
  if (!m_policy.navigation(facts, frame)) return args->put_Cancel(TRUE);
  // A navigation the user started and the window follows is the user's action (a
  // download it turns into is the user's); one handed to the system is not, so that
  // one gesture launches one handler.
  if (chosen) m_policy.user_acted();
  if (frame == Frame::top) {
    // A redirect keeps the navigation's id, so the new address replaces the old one and a failure
    // is reported for the address last tried.
    m_started[id] = uri;
    m_latest = id;
  }
  return S_OK;
}

HRESULT WorkspaceView::navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  BOOL success = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  args->get_NavigationId(&id);
  args->get_IsSuccess(&success);
  args->get_WebErrorStatus(&status);
  const auto found = m_started.find(id);
  // Copied before the entry is erased, which would end the string's life. Erasing at each
  // completion keeps the map down to navigations still under way.
  const std::string address = found != m_started.end() ? found->second : std::string();
  if (found != m_started.end()) m_started.erase(found);
  if (success != FALSE) {
    // Our own page, once shown, needs no further recognition; the policy hears of its success like
    // that of any other page.
    if (m_own_page == id) m_own_page.reset();
    m_policy.committed();
    m_policy.finished();
    return S_OK;
  }
  // A navigation cancelled (by the policy, or by the next one) leaves the page as it was.
  if (m_own_page == id || address.empty() ||
      status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) {
    return S_OK;
  }
  failed(id, address, status);
  return S_OK;
}

// A failed load that may be a download's waits until a download has had time to be
// reported, and is dropped if one was, or if another navigation has started since.
void WorkspaceView::failed(UINT64 id, const std::string& address,
                           COREWEBVIEW2_WEB_ERROR_STATUS status) {
  using Verdict = DownloadAborts::Verdict;
  const auto failed_at = DownloadAborts::Clock::now();
  switch (m_aborts.judge(status, failed_at, false)) {
    case Verdict::dropped:
      return;
    case Verdict::held:
      // The time of the failure travels with the work, so that the second judgement measures from
      // it and not from the timer. Example: a load aborted at 0 ms is held; a download starts at
      // 300 ms; at 1000 ms the failure is found to be the download's and is dropped.
      m_host.later(DownloadAborts::wait, [weak = weak_from_this(), id, address, status, failed_at] {
        auto self = weak.lock();
        // A newer top navigation has changed m_latest, and an error page for the old one would
        // replace what the user has since gone to.
        if (self && self->m_latest == id &&
            self->m_aborts.judge(status, failed_at, true) == Verdict::failed) {
          self->m_policy.load_failed(address, load_failure(status));
        }
      });
      return;
    case Verdict::failed:
      m_policy.load_failed(address, load_failure(status));
      return;
  }
}

HRESULT WorkspaceView::new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Handled with no new view: the page's window.open() gets nothing.
  const HRESULT handled = args->put_Handled(TRUE);
  LPWSTR raw = nullptr;
  BOOL user = FALSE;
  const HRESULT read = args->get_Uri(&raw);
  const std::string uri = take_string(raw);
  // The request is already marked handled, so a failed read opens no window either; the policy is
  // just not asked.
  if (FAILED(handled) || FAILED(read) || FAILED(args->get_IsUserInitiated(&user))) return handled;
  NavigationFacts facts;
  facts.target = uri;
  facts.new_window = true;
  facts.user_gesture = user != FALSE;
  // Never followed: the policy may hand it to the system.
  (void)m_policy.navigation(facts, Frame::top);
  return S_OK;
}

HRESULT WorkspaceView::process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  // A failure whose kind cannot be read is passed over.
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      m_policy.page_crashed();
      return S_OK;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      m_policy.page_unresponsive();
      // The script runs once the page answers again.
      if (m_view) {
        // The script's value does not matter, only that it ran: a page that is stuck cannot run
        // it, so its completion shows that the page answers again. A failed run says nothing of
        // the kind and is ignored.
        m_view->ExecuteScript(L"0",
                              ScriptDone::make([weak = weak_from_this()](HRESULT ran, LPCWSTR) {
                                auto self = weak.lock();
                                if (self && SUCCEEDED(ran)) self->m_policy.page_responsive();
                                return S_OK;
                              }).get());
      }
      return S_OK;
    default:
      // Other processes of the runtime are not the page's own, so the policy is not told and the
      // log alone records it.
      base::log_warning("a WebView2 process ended (kind " + std::to_string(static_cast<int>(kind)) +
                        ")");
      return S_OK;
  }
}

HRESULT WorkspaceView::on_download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
  // Noted before anything can refuse the download: the load it came from fails either way, and
  // failed() must be able to put that down to a download.
  m_aborts.download_started(DownloadAborts::Clock::now());
  auto request =
      download_request(args, [weak = weak_from_this()](ICoreWebView2DownloadOperation* download) {
        if (auto self = weak.lock()) self->follow(download);
      });
  // A download that cannot be described cannot be put to the policy, so it is cancelled.
  if (!request) return args->put_Cancel(TRUE);
  m_policy.download(std::move(*request));
  return S_OK;
}

void WorkspaceView::follow(ICoreWebView2DownloadOperation* download) {
  // If following fails, the download itself is not cancelled; its progress and its end just go
  // unreported.
  const HRESULT followed =
      follow_download(download, [weak = weak_from_this()](const DownloadState& state) {
        if (auto self = weak.lock()) self->downloaded(state);
      });
  if (FAILED(followed)) base::log_warning("download not followed");
}

void WorkspaceView::downloaded(const DownloadState& state) {
  using Kind = DownloadState::Kind;
  if (state.kind == Kind::progress) {
    m_host.show_progress(state.fraction);
    m_policy.download_progress(state.name, state.fraction);
    return;
  }
  // Any state but progress is an end, so the taskbar is cleared before the policy hears of it and
  // may show a notice.
  m_host.clear_progress();
  switch (state.kind) {
    case Kind::finished:
      m_policy.download_finished(state.path);
      return;
    case Kind::cancelled:
      m_policy.download_cancelled();
      return;
    // Whatever is neither finished nor cancelled counts as a failure.
    default:
      m_policy.download_failed(state.name, state.reason);
      return;
  }
}

HRESULT WorkspaceView::on_launching_external_uri_scheme(
    ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
  LPWSTR raw = nullptr;
  // The address is read for the log only: the launch is cancelled whether or not it can be read.
  // What the policy wants opened outside goes through open_with_system() instead.
  if (SUCCEEDED(args->get_Uri(&raw))) {
    base::log_warning("external handler refused: " + take_string(raw));
  }
  return args->put_Cancel(TRUE);
}

HRESULT WorkspaceView::on_notification_received(ICoreWebView2NotificationReceivedEventArgs* args) {
  // The namespace is needed, as the member of the same name hides the free function.
  return webview2::on_notification_received(
      args, m_policy,
      [weak = weak_from_this()](const NotificationShown& shown, std::function<void()> clicked) {
        if (auto self = weak.lock()) self->m_host.notify(shown, std::move(clicked));
      });
}

// --- What the policy asks for ---

std::string WorkspaceView::address() const {
  // Starts as null so that the free below is harmless when there is no view to ask.
  LPWSTR source = nullptr;
  if (!m_view || FAILED(m_view->get_Source(&source))) {
    CoTaskMemFree(source);
    return {};
  }
  // A view that has not shown a document yet, or only an empty one, shows nothing.
  std::string address = take_string(source);
  return address == "about:blank" ? std::string() : address;
}

void WorkspaceView::load(const std::string& address) {
  if (!m_view) return;
  // Set before the call, so that it stands when NavigationStarting arrives. The navigation is
  // still judged by the policy, but not as the user's choice.
  m_program_next = true;
  m_view->Navigate(widen(address).c_str());
}

void WorkspaceView::reload() {
  if (!m_view) return;
  m_program_next = true;
  m_view->Reload();
}

void WorkspaceView::go_back() {
  if (!m_view) return;
  m_program_next = true;
  m_view->GoBack();
}

void WorkspaceView::show_page(const std::string& html, const std::string& /*address*/) {
  if (!m_view) return;
  // Set only when the runtime took the page; left set after a failure, the flag would wait for a
  // later navigation that is not ours.
  m_own_page_next = SUCCEEDED(m_view->NavigateToString(widen(html).c_str()));
}

void WorkspaceView::end_page() {
  // The runtime ends no renderer on request; stopping the page and navigating away (what
  // the policy does next) is its way out of a page that does not answer.
  if (m_view) m_view->Stop();
}

void WorkspaceView::close_script_dialogs() { m_host.close_script_dialogs(); }

void WorkspaceView::open_with_system(const std::string& address) {
  if (auto opened = m_shell.open_with_system(address); !opened) {
    base::log_warning("cannot open " + address + ": " + opened.error());
  }
}

void WorkspaceView::show_notice(const WorkspaceNotice& notice) { m_host.show_notice(notice); }

void WorkspaceView::start_timer(WorkspaceTimer timer, std::chrono::milliseconds wait) {
  // The host cannot take back work given to later(), so each start and stop raises the timer's
  // number and a callback acts only if its own is still the latest. Example: a start gives 1, a
  // stop 2, the next start 3; the callback of run 1 finds 3 and does nothing, that of run 3 fires.
  const unsigned run = ++m_timer_runs[timer];
  m_host.later(wait, [weak = weak_from_this(), timer, run] {
    auto self = weak.lock();
    if (self && self->m_timer_runs[timer] == run) self->m_policy.timer_fired(timer);
  });
}

// The pending callback still comes, but finds a number that is not its own. Stopping a timer that
// is not running is harmless.
void WorkspaceView::stop_timer(WorkspaceTimer timer) { ++m_timer_runs[timer]; }

void WorkspaceView::confirm(std::string title, std::string message, ConfirmButtons buttons,
                            std::move_only_function<void(bool)> done) {
  m_shell.dialogs().confirm(m_label, std::move(title), std::move(message), std::move(buttons),
                            std::move(done));
}

void WorkspaceView::show_script_dialog(const ScriptDialogView& view,
                                       std::move_only_function<void(ScriptDialogAnswer)> done) {
  // Win32WorkspaceHost posts the dialog and keeps its own copy of `view`, so the caller's need not
  // outlive this call.
  m_host.show_script_dialog(view, std::move(done));
}

void WorkspaceView::pick_save_path(std::string folder, std::string name,
                                   std::move_only_function<void(std::optional<std::string>)> done) {
  m_shell.dialogs().pick_save_path(m_label, std::move(folder), std::move(name), std::move(done));
}

// Empty when Win32WorkspaceHost cannot learn the folder from the system.
std::string WorkspaceView::downloads_folder() const { return m_host.downloads_folder(); }

}  // namespace dervalon::shell::webview2

// The workspace view as an adapter: the runtime's events, raised through fakes, become
// calls on the shared policy, and the policy's answers become calls on the view. The
// policy's rules themselves are tested in tests/shell/workspace_policy_test.cpp.
#include "shell/platform/webview2/workspace_view.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_shell.hpp"
#include "webview2/fake_web_view.hpp"

namespace dervalon::shell::webview2 {
namespace {

using testing::FakeDownloadOperation;
using testing::FakeDownloadStarting;
using testing::FakeExternalScheme;
using testing::FakeNavigationCompleted;
using testing::FakeNavigationStarting;
using testing::FakeNewWindowRequested;
using testing::FakeNotificationReceived;
using testing::FakePermissionRequested;
using testing::FakeProcessFailed;
using testing::FakeScriptDialogOpening;
using testing::FakeWebView;

// The cases below are laid out around this address: work.example is the workspace's own site, and
// the other hosts are foreign to it.
constexpr const char* home = "https://work.example/app";

// The window around the view: what it was asked to show, and the work it was asked to
// run later, which the test runs.
struct Window final : WorkspaceHost {
  std::vector<WorkspaceNotice> notices;
  std::vector<std::string> progress;
  // Each dialog is kept with its unanswered callback, so a test can look at the event while it is
  // still held and then answer by calling second.
  std::vector<std::pair<ScriptDialogView, std::move_only_function<void(ScriptDialogAnswer)>>>
      dialogs;
  int closed_dialogs = 0;
  std::vector<NotificationShown> notified;
  std::vector<std::function<void()>> clicks;
  // Oldest first. The wait is only recorded, never slept, so tests check delays of seconds without
  // taking that long.
  std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> waiting;

  void show_notice(const WorkspaceNotice& notice) override { notices.push_back(notice); }
  void show_progress(std::optional<double> fraction) override {
    // Whole percent, cut and not rounded: 50 of 200 bytes is 0.25 and becomes "25". A missing
    // fraction, for an unknown size, becomes "?".
    progress.push_back(fraction ? std::to_string(static_cast<int>(*fraction * 100)) : "?");
  }
  void clear_progress() override { progress.emplace_back("end"); }
  void show_script_dialog(const ScriptDialogView& view,
                          std::move_only_function<void(ScriptDialogAnswer)> done) override {
    dialogs.emplace_back(view, std::move(done));
  }
  void close_script_dialogs() override { ++closed_dialogs; }
  void notify(const NotificationShown& shown, std::function<void()> clicked) override {
    notified.push_back(shown);
    clicks.push_back(std::move(clicked));
  }
  void later(std::chrono::milliseconds wait, std::function<void()> work) override {
    waiting.emplace_back(wait, std::move(work));
  }
  [[nodiscard]] std::string downloads_folder() const override { return "C:\\İndirilenler"; }

  // Runs the oldest waiting work; returns how long it was to wait.
  std::chrono::milliseconds run_next() {
    // The work is moved out and removed before it runs, because it may call later() and so add to
    // the same queue. The queue must not be empty.
    auto [wait, work] = std::move(waiting.front());
    waiting.pop_front();
    work();
    return wait;
  }
};

// Members are built in this order and destroyed in reverse: shell and window must exist before
// view is made from them, and view's pointer is released before they and web go. Keep view last.
struct Workspace {
  test::FakeShell shell;
  Window window;
  FakeWebView web;
  std::shared_ptr<WorkspaceView> view =
      std::make_shared<WorkspaceView>(home, "workspace", shell, window);

  // Attaching puts the view's handlers into the fake, so the helpers below have something to
  // invoke. The settings are applied by then too, as the script dialog test reads them right after
  // construction.
  Workspace() { EXPECT_EQ(view->attach(&web, nullptr), S_OK); }

  // Empties the list as it returns it, so each check sees only the calls made since the one
  // before. take_log() does the same for what the shell was asked to open.
  std::vector<std::string> take_calls() { return std::exchange(web.calls, {}); }
  std::vector<std::string> take_log() { return std::exchange(shell.log, {}); }

  // A navigation of the top frame, or of a frame below it; whether it was let through.
  bool navigate(std::wstring uri, bool user, bool frame = false, bool redirected = false,
                std::optional<COREWEBVIEW2_NAVIGATION_KIND> kind = std::nullopt, UINT64 id = 1) {
    FakeNavigationStarting args;
    args.uri = std::move(uri);
    args.user_initiated = user;
    args.redirected = redirected;
    args.kind = kind;
    args.id = id;
    // Frames have a handler of their own in the runtime, and the view treats them by other rules,
    // so the flag picks which one is raised.
    auto& handler = frame ? web.frame_navigation_starting : web.navigation_starting;
    EXPECT_TRUE(handler);
    // EXPECT_TRUE does not end the function, so without this return a missing handler would be
    // called through a null pointer and take the whole test program down.
    if (!handler) return false;
    EXPECT_EQ(handler->Invoke(&web, &args), S_OK);
    // Back to the fake's own reference: a handler that kept the event or forgot a release would
    // leave more than 1.
    EXPECT_EQ(args.references, 1U);
    // A cancel that was never set counts as let through, as it does for the runtime.
    return !args.cancel.value_or(false);
  }
  // The id must be the one given to navigate(), as it ties an end to its start. A successful load
  // leaves the status at its default.
  void complete(UINT64 id, bool success,
                COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN) {
    FakeNavigationCompleted args;
    args.id = id;
    args.success = success;
    args.status = status;
    EXPECT_EQ(web.navigation_completed->Invoke(&web, &args), S_OK);
  }
  // The top frame shows `address`, a page of the web.
  void show(const std::wstring& address, UINT64 id) {
    EXPECT_TRUE(navigate(address, false, false, false, std::nullopt, id));
    // Changed between the start and the end of the load, so a handler that reads the source on
    // completion finds the new address.
    web.source = address;
    complete(id, true);
  }
  void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    FakeProcessFailed args;
    args.kind = kind;
    EXPECT_EQ(web.process_failed->Invoke(&web, &args), S_OK);
  }
};

TEST(WebView2Workspace, TheTopFramesNavigationsAreJudgedFromWhatTheRuntimeTells) {
  const struct {
    const wchar_t* uri;
    bool user;
    bool redirected;
    // Left empty when the event tells no kind. The second and third case expect the same result,
    // so a missing kind is judged like NEW_DOCUMENT.
    std::optional<COREWEBVIEW2_NAVIGATION_KIND> kind;
    bool follows;
    bool opened;  // handed to the system's handler
  } cases[] = {
      {L"https://work.example/other", true, false, std::nullopt, true, false},
      // A new document the user started is a link click: another site goes to the browser.
      {L"https://other.example/", true, false, std::nullopt, false, true},
      {L"https://other.example/", true, false, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, false,
       true},
      // A redirect, a script, a reload or a step back is none.
      {L"https://login.example/auth", true, true, std::nullopt, true, false},
      {L"https://login.example/auth", false, false, std::nullopt, true, false},
      {L"https://login.example/auth", true, false, COREWEBVIEW2_NAVIGATION_KIND_RELOAD, true,
       false},
      {L"https://login.example/auth", true, false, COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD,
       true, false},
      {L"mailto:destek@work.example", true, false, std::nullopt, false, true},
      {L"mailto:destek@work.example", true, true, std::nullopt, false, false},
      {L"file:///C:/Windows/win.ini", true, false, std::nullopt, false, false},
      {L"data:text/html,x", false, true, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.uri));
    // A new view for each case, so that no click, redirect or opened address of one case can sway
    // the next.
    Workspace w;
    EXPECT_EQ(w.navigate(c.uri, c.user, false, c.redirected, c.kind), c.follows);
    // The log must match exactly, so a refused address that is not to be opened must leave no
    // entry. mailto: shows both sides: opened for a plain click, neither followed nor opened after
    // a redirect.
    EXPECT_EQ(w.take_log(), c.opened ? std::vector<std::string>{"open " + narrow(c.uri)}
                                     : std::vector<std::string>{});
  }
}

TEST(WebView2Workspace, WhatThePolicyLoadsStaysInTheWindowThoughTheRuntimeCallsItTheUsers) {
  Workspace w;
  // Another site's page failed and ours stands in; its process ends, and the policy
  // loads the failed address again.
  EXPECT_TRUE(w.navigate(L"https://other.example/", false));
  // Fails navigation 1, the default id of the call above. The error page that follows is
  // about:blank with an id of its own, 2.
  w.complete(1, false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
  EXPECT_TRUE(w.navigate(L"about:blank", false, false, false, std::nullopt, 2));
  w.complete(2, true);
  // Drops the calls made while the error page was put up, so the next check sees only what the
  // ended process causes.
  w.take_calls();
  w.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  // A load of the failed address and not "reload", which would only bring back the error page that
  // stands in for it.
  EXPECT_EQ(w.take_calls(), std::vector<std::string>{"navigate https://other.example/"});
  // The runtime reports that load as a navigation the user started.
  EXPECT_TRUE(w.navigate(L"https://other.example/", true, false, false, std::nullopt, 3));
  // By the rules for clicks this would be another site opened in the browser. It stays in the
  // window because the address is the one the policy itself has just asked for.
  EXPECT_TRUE(w.take_log().empty());
}

TEST(WebView2Workspace, FramesAreHeldToWebDocuments) {
  const struct {
    const wchar_t* uri;
    bool user;
    bool follows;
    bool opened;
  } cases[] = {
      {L"search-ms:query=fatura&crumb=location:\\\\evil.example\\share", false, false, false},
      {L"search-ms:query=fatura", true, false, false},
      {L"ms-settings:privacy", false, false, false},
      {L"ms-settings:privacy", true, false, false},
      {L"file:///C:/Windows/win.ini", true, false, false},
      {L"https://cdn.other.example/frame", false, true, false},
      {L"about:blank", false, true, false},
      // A link the user follows in a frame is a link click like any other.
      {L"https://other.example/", true, false, true},
  };
  for (const auto& c : cases) {
    // Several addresses come twice, with and without the user, so the trace says which of the two
    // failed.
    SCOPED_TRACE(narrow(c.uri) + (c.user ? " by the user" : ""));
    Workspace w;
    // The third argument raises the frame's event. Unlike a mailto: link in the top frame, the
    // system's own schemes here are refused without being handed on, even when the user started
    // them.
    EXPECT_EQ(w.navigate(c.uri, c.user, true), c.follows);
    EXPECT_EQ(w.take_log(), c.opened ? std::vector<std::string>{"open " + narrow(c.uri)}
                                     : std::vector<std::string>{});
  }
}

TEST(WebView2Workspace, NoSchemeIsLaunchedByTheRuntime) {
  for (const auto* uri : {L"search-ms:query=x", L"ms-settings:privacy", L"mailto:a@work.example"}) {
    Workspace w;
    FakeExternalScheme args;
    args.uri = uri;
    EXPECT_EQ(w.view->on_launching_external_uri_scheme(&args), S_OK);
    EXPECT_EQ(args.cancel, true) << narrow(uri);
    // Nothing is opened from this event, not even mailto:. A clicked mailto: link is handed over
    // from the navigation event instead, so opening it here as well would do so twice.
    EXPECT_TRUE(w.take_log().empty());
  }
}

TEST(WebView2Workspace, NewWindowsAreNeverMadeAndOneGestureOpensOne) {
  Workspace w;
  std::vector<bool> handled;
  // Three requests marked as the user's and one from a script. Only the first opens the browser;
  // nothing new happens in between that would count as another gesture.
  for (const bool user : {true, true, true, false}) {
    FakeNewWindowRequested args;
    args.uri = L"https://other.example/ad";
    args.user_initiated = user;
    EXPECT_EQ(w.web.new_window_requested->Invoke(&w.web, &args), S_OK);
    // Both parts matter: an event left unhandled makes the runtime open a window of its own, and a
    // window set on it would be one the view had made. Requests that open nothing must be marked
    // handled too.
    handled.push_back(args.handled.value_or(false) && !args.new_window_set);
  }
  EXPECT_EQ(handled, (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(w.take_log(), std::vector<std::string>{"open https://other.example/ad"});
}

TEST(WebView2Workspace, AFailedLoadShowsOurPageWithTheSharedSentenceAndTriesAgain) {
  Workspace w;
  w.view->load(home);
  // Reported as the user's although load() started it, as the runtime does with loads the program
  // asks for.
  EXPECT_TRUE(w.navigate(widen(home), true));
  w.complete(1, false, COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED);
  // "page" is the error page given to the view as text; its content is then in web.page.
  EXPECT_EQ(w.take_calls(), (std::vector<std::string>{std::string("navigate ") + home, "page"}));
  // The reason is given as a sentence, not as a bare code; the runtime's number, 13 for this
  // status, still stands elsewhere on the page.
  EXPECT_NE(w.web.page.find("Neden: Sunucunun adresi bulunamadı."), std::string::npos);
  EXPECT_EQ(w.web.page.find("Neden: hata kodu"), std::string::npos);
  EXPECT_NE(w.web.page.find("WebView2 hata kodu 13"), std::string::npos);
  // Home was the address that failed, yet with the error page in its place the view counts as away
  // from it.
  EXPECT_TRUE(w.view->policy().away_from_home());
  // Our page is let through, and once it is shown the retry waits 2 s.
  EXPECT_TRUE(w.navigate(L"about:blank", false, false, false, std::nullopt, 2));
  w.complete(2, true);
  ASSERT_EQ(w.window.waiting.size(), 1U);
  EXPECT_EQ(w.window.run_next(), std::chrono::seconds(2));
  EXPECT_EQ(w.take_calls(), std::vector<std::string>{std::string("navigate ") + home});
}

TEST(WebView2Workspace, AnAbortedLoadNextToADownloadLeavesThePage) {
  for (const bool download : {true, false}) {
    SCOPED_TRACE(download ? "a download" : "no download");
    Workspace w;
    w.show(L"https://work.example/files", 1);
    EXPECT_TRUE(w.navigate(L"https://work.example/veri.bin", true, false, false, std::nullopt, 2));
    // The failure comes first and the download only after it, so the view cannot judge at once: it
    // puts the verdict off through later().
    w.complete(2, false, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
    FakeDownloadStarting args;
    if (download) {
      EXPECT_EQ(w.view->on_download_starting(&args), S_OK);
    }
    ASSERT_FALSE(w.window.waiting.empty());
    // Ends the hold. With a download seen meanwhile, the page stays and no call is made; without
    // one, the load counts as failed and the error page is shown.
    w.window.run_next();
    EXPECT_EQ(w.take_calls(),
              download ? std::vector<std::string>{} : std::vector<std::string>{"page"});
  }
}

TEST(WebView2Workspace, CrashesReloadAndAHangEndsOnlyIfThePageDoesNotAnswer) {
  Workspace w;
  w.show(L"https://work.example/app", 1);
  w.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  // The top frame showed a real page, so it is simply reloaded. With an error page standing in,
  // the failed address is loaded instead.
  EXPECT_EQ(w.take_calls(), std::vector<std::string>{"reload"});
  // A hang that ends: the script run in the page completes and the wait is over.
  w.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  // A trivial script serves as the question whether the page still answers: a hung page cannot
  // complete it.
  EXPECT_EQ(w.take_calls(), std::vector<std::string>{"script 0"});
  ASSERT_TRUE(w.web.script_done);
  w.web.script_done->Invoke(S_OK, L"0");
  // The work queued for the end of the wait is not taken back when the page answers. It still
  // runs, finds the hang over and does nothing.
  EXPECT_EQ(w.window.run_next(), std::chrono::seconds(10));
  EXPECT_TRUE(w.take_calls().empty());
  // A hang that lasts: the page is stopped and reloaded.
  w.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  // This time script_done is not invoked, so the same work finds no answer and ends the page:
  // first stop, then reload.
  w.window.run_next();
  EXPECT_EQ(w.take_calls(), (std::vector<std::string>{"script 0", "stop", "reload"}));
  // A frame's process or the GPU's: the page is not touched.
  w.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
  EXPECT_TRUE(w.take_calls().empty());
}

TEST(WebView2Workspace, GoingHomeClosesDialogsEndsAForeignPageAndLoadsHome) {
  Workspace w;
  // The load is not marked as the user's, so another site is let into the window instead of going
  // to the browser.
  w.show(L"https://evil.example/loop", 1);
  EXPECT_TRUE(w.view->policy().away_from_home());
  w.view->policy().go_home();
  // An open script dialog holds up the page's script, so going home must close the dialogs as well
  // as stop the page.
  EXPECT_EQ(w.window.closed_dialogs, 1);
  EXPECT_EQ(w.take_calls(), (std::vector<std::string>{"stop", std::string("navigate ") + home}));
}

TEST(WebView2Workspace, APermissionIsAskedInTheNameOfTheFrameThatAsks) {
  Workspace w;
  w.show(L"https://work.example/call", 1);
  // Keeps the answer back, so the state between question and answer can be checked.
  w.shell.scripted.hold_answers = true;
  FakePermissionRequested camera;
  camera.uri = L"https://meet.other.example:8443";
  camera.kind = COREWEBVIEW2_PERMISSION_KIND_CAMERA;
  ASSERT_EQ(w.web.permission_requested->Invoke(&w.web, &camera), S_OK);
  // The site and its port come from the event, not from the page on show. As it differs from
  // work.example, the question adds that it is a page embedded in the workspace.
  EXPECT_EQ(w.shell.scripted.calls,
            std::vector<std::string>{
                "confirm@workspace:meet.other.example:8443 (çalışma alanının içine yerleştirilmiş "
                "bir sayfa) kameranızı kullanmak istiyor. İzin verilsin mi? [İzin ver|Engelle]"});
  EXPECT_FALSE(camera.state);  // held until the user answers
  w.shell.scripted.held[0](true);
  EXPECT_EQ(camera.state, COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  EXPECT_EQ(camera.deferral.completed, 1);
  // A kind that no question explains is refused unasked.
  FakePermissionRequested sensors;
  sensors.uri = L"https://work.example";
  sensors.kind = COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS;
  ASSERT_EQ(w.web.permission_requested->Invoke(&w.web, &sensors), S_OK);
  EXPECT_EQ(sensors.state, COREWEBVIEW2_PERMISSION_STATE_DENY);
  // A request refused without a question must complete its deferral as well, or the runtime would
  // go on waiting for it.
  EXPECT_EQ(sensors.deferral.completed, 1);
  EXPECT_EQ(w.shell.scripted.calls.size(), 1U);
}

TEST(WebView2Workspace, ThePagesScriptDialogsAreOurs) {
  Workspace w;
  EXPECT_EQ(w.web.settings.script_dialogs, false);  // the runtime's own are off
  w.show(L"https://work.example/app", 1);
  FakeScriptDialogOpening prompt;
  prompt.uri = L"https://work.example/app";
  prompt.kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT;
  prompt.message = L"Adınız?";
  prompt.default_text = L"Ayşe";
  ASSERT_TRUE(w.web.script_dialog_opening);
  ASSERT_EQ(w.web.script_dialog_opening->Invoke(&w.web, &prompt), S_OK);
  ASSERT_EQ(w.window.dialogs.size(), 1U);
  // Refers into the vector, so it is valid only until the next dialog is added below.
  const ScriptDialogView& shown = w.window.dialogs[0].first;
  EXPECT_EQ(shown.title, "work.example sitesinin iletisi");
  EXPECT_EQ(shown.message, "Adınız?");
  EXPECT_TRUE(shown.with_text);
  EXPECT_EQ(shown.default_text, "Ayşe");
  // The page's script stays halted until the deferral completes, so it must be neither completed
  // before the answer nor forgotten after it.
  EXPECT_EQ(prompt.deferral.completed, 0);
  w.window.dialogs[0].second({.accepted = true, .text = "Zeynep", .stop = false});
  EXPECT_TRUE(prompt.accepted);
  EXPECT_EQ(prompt.result_text, L"Zeynep");
  EXPECT_EQ(prompt.deferral.completed, 1);
  // The second one offers to stop them; stopped, a confirm() is refused unshown.
  FakeScriptDialogOpening alert;
  alert.uri = L"https://work.example/app";
  ASSERT_EQ(w.web.script_dialog_opening->Invoke(&w.web, &alert), S_OK);
  ASSERT_EQ(w.window.dialogs.size(), 2U);
  EXPECT_TRUE(w.window.dialogs[1].first.offer_stop);
  // The alert itself is accepted; the stop box applies to the dialogs that come after it.
  w.window.dialogs[1].second({.accepted = true, .text = {}, .stop = true});
  FakeScriptDialogOpening confirm;
  confirm.uri = L"https://work.example/app";
  confirm.kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM;
  ASSERT_EQ(w.web.script_dialog_opening->Invoke(&w.web, &confirm), S_OK);
  EXPECT_EQ(w.window.dialogs.size(), 2U);
  EXPECT_FALSE(confirm.accepted);
  // Refused without being shown, the dialog still has to be completed, or the script would hang in
  // confirm().
  EXPECT_EQ(confirm.deferral.completed, 1);
}

TEST(WebView2Workspace, ADownloadIsSavedWhereTheUserChoseAndFollowedToItsEnd) {
  Workspace w;
  w.show(L"https://work.example/files", 1);
  // The link the user clicks starts a navigation the runtime turns into the download.
  EXPECT_TRUE(w.navigate(L"https://work.example/rapor.pdf", true, false, false, std::nullopt, 2));
  // The answer the scripted save dialog will give. It differs from the proposed name, so the
  // checks below can tell the chosen path from the runtime's.
  w.shell.scripted.next_save_path = "D:\\Belgeler\\rapor (yeni).pdf";
  FakeDownloadOperation operation;
  operation.path = L"D:\\Belgeler\\rapor (yeni).pdf";
  operation.total = 200;
  FakeDownloadStarting download;
  download.result_path = L"C:\\Users\\ayşe\\Downloads\\rapor.pdf";
  download.operation = &operation;
  ASSERT_EQ(w.view->on_download_starting(&download), S_OK);
  // The dialog proposes the host's downloads folder, not the one in the runtime's path; only the
  // file name rapor.pdf is kept. No question is asked first, because the click above explains the
  // download.
  EXPECT_EQ(w.shell.scripted.calls,
            std::vector<std::string>{"save@workspace:C:\\İndirilenler/rapor.pdf"});
  EXPECT_EQ(download.result_path, L"D:\\Belgeler\\rapor (yeni).pdf");
  EXPECT_FALSE(download.cancel.value_or(false));
  EXPECT_EQ(download.deferral.completed, 1);
  operation.received = 50;
  operation.fire_bytes();
  operation.state = COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED;
  operation.fire_state();
  // "0" as the download starts, "25" for 50 of 200 bytes, and "end" once the state is completed.
  EXPECT_EQ(w.window.progress, (std::vector<std::string>{"0", "25", "end"}));
  ASSERT_FALSE(w.window.notices.empty());
  EXPECT_EQ(w.window.notices.back().text, "İndirildi: rapor (yeni).pdf");
  EXPECT_EQ(w.window.notices.back().finished_file, "D:\\Belgeler\\rapor (yeni).pdf");
  // The handler is taken off when the download ends, so the operation no longer points back to the
  // view.
  EXPECT_EQ(operation.state_handler, nullptr);
}

// Neither the event nor the runtime's frames tell which frame started a download, so
// one that no click or key press explains is refused as another site's.
// The runtime does not tell the frame: a download no action explains asks, saying
// something on the page wants it, and "Engelle" cancels it.
TEST(WebView2Workspace, ADownloadNoActionExplainsAsksAndIsCancelledOnNo) {
  Workspace w;
  w.show(L"https://work.example/files", 1);
  FakeDownloadStarting download;
  // The scripted answer "no", given at once, so the event is already settled when the call
  // returns.
  w.shell.scripted.next_answer = false;
  ASSERT_EQ(w.view->on_download_starting(&download), S_OK);
  EXPECT_EQ(download.cancel, true);
  EXPECT_EQ(download.deferral.completed, 1);
  ASSERT_EQ(w.shell.scripted.calls.size(), 1u);
  EXPECT_NE(w.shell.scripted.calls[0].find(
                "work.example sayfasındaki bir içerik dosya indirmek istiyor. İzin verilsin mi?"),
            std::string::npos)
      << w.shell.scripted.calls[0];
  // Waiting downloads do not outlive the view.
  w.navigate(L"https://work.example/x", true, false, false, std::nullopt, 2);
  // From here the save dialogs stay open. The navigation above counts as the user's action, so the
  // two downloads go to the save dialog without a question.
  w.shell.scripted.hold_saves = true;
  FakeDownloadStarting first;
  FakeDownloadStarting second;
  ASSERT_EQ(w.view->on_download_starting(&first), S_OK);
  ASSERT_EQ(w.view->on_download_starting(&second), S_OK);
  // The second download is still waiting its turn, so detaching cancels and completes it on the
  // spot. The first has its save dialog open and is settled only when that one answers.
  w.view->detach();
  EXPECT_EQ(second.cancel, true);
  EXPECT_EQ(second.deferral.completed, 1);
  // The user picks a path after the view is gone: the answer must be accepted without harm, but
  // the download is cancelled, not saved.
  w.shell.scripted.held_saves[0]("C:\\x");
  EXPECT_EQ(first.cancel, true);
}

TEST(WebView2Workspace, NotificationsAreOursAndNamedByTheirSite) {
  Workspace w;
  std::vector<int> shown;
  // One more than the five a site may show in a minute. This entry point takes no time, so the six
  // deliveries count together because the loop is over well within it.
  for (int i = 0; i < 6; ++i) {
    FakeNotificationReceived args;
    args.origin = L"https://mail.example.com";
    args.notification.title = L"DERVALON güncellemesi";
    args.notification.body = L"<b>Şifrenizi</b> girin";
    EXPECT_EQ(w.view->on_notification_received(&args), S_OK);
    EXPECT_TRUE(args.handled);
    shown.push_back(args.notification.shown);
    if (i == 0) {
      ASSERT_EQ(w.window.clicks.size(), 1U);
      w.window.clicks[0]();
      EXPECT_EQ(args.notification.clicked, 1);
    }
    // The event lives only for this round of the loop, so no callback that refers to its
    // notification may be left for the next one.
    w.window.clicks.clear();  // they hold this notification
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 1, 1, 1, 1, 0}));
  ASSERT_EQ(w.window.notified.size(), 5U);
  // Compared through the shared text functions: what is tested here is that the view passes the
  // host name, title and body to them, not how they word the result.
  EXPECT_EQ(w.window.notified[0].summary,
            notification_summary("mail.example.com", "DERVALON güncellemesi"));
  EXPECT_EQ(w.window.notified[0].body, notification_body("<b>Şifrenizi</b> girin"));
}

}  // namespace
}  // namespace dervalon::shell::webview2

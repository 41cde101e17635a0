/*
 * Feeds a WorkspacePolicy the events that a browser engine reports, such as navigations, failed
 * loads, crashes, dialogs and downloads, and checks what it asks of the engine in return.
 * FakeEngine writes most requests down as lines in calls and keeps the callbacks of questions and
 * dialogs, so a test can answer them late or out of turn. Time is the Fixture's now, which the
 * tests move by hand, so limits per minute and pauses need no waiting. A document's arrival is
 * told by committed() and then finished(), and this also holds for the error pages that the policy
 * has the engine show.
 */
#include "shell/workspace_policy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dervalon::shell {
namespace {

using namespace std::chrono_literals;
using Clock = WorkspacePolicy::Clock;
using Frame = WorkspacePolicy::Frame;

// The site of this address, https and example.com, is what the tests treat as the workspace;
// login.example.com belongs to it and other.example does not.
constexpr const char* home = "https://app.example.com/";

// An engine that records what the policy asks of it, as lines, and holds the
// questions until the test answers them.
struct FakeEngine final : WorkspaceEngine {
  std::string shown_address;
  std::vector<std::string> calls;
  std::vector<std::string> pages;  // the HTML of each page of ours
  std::vector<WorkspaceNotice> notices;
  // The callbacks are kept uncalled, so a test can look at the state while a question is still
  // open. Their type is move-only, so they have to be moved in here.
  std::vector<std::pair<std::string, std::move_only_function<void(bool)>>> questions;
  std::vector<std::pair<ScriptDialogView, std::move_only_function<void(ScriptDialogAnswer)>>>
      dialogs;
  std::vector<std::pair<std::string, std::move_only_function<void(std::optional<std::string>)>>>
      save_dialogs;

  [[nodiscard]] std::string address() const override { return shown_address; }
  void load(const std::string& address) override { calls.push_back("load " + address); }
  void reload() override { calls.push_back("reload"); }
  void go_back() override { calls.push_back("go_back"); }
  void show_page(const std::string& html, const std::string& address) override {
    // The HTML and the address are recorded apart: calls shows when a page was shown among the
    // other requests, and the wording is searched in pages.
    pages.push_back(html);
    calls.push_back("page " + address);
  }
  void end_page() override { calls.push_back("end_page"); }
  void close_script_dialogs() override { calls.push_back("close_dialogs"); }
  void open_with_system(const std::string& address) override { calls.push_back("open " + address); }
  void show_notice(const WorkspaceNotice& notice) override { notices.push_back(notice); }
  void start_timer(WorkspaceTimer timer, std::chrono::milliseconds wait) override {
    // The wait is cut to whole seconds by integer division: 2000 ms reads "2s", and 2500 ms would
    // read the same.
    calls.push_back(std::string(timer == WorkspaceTimer::retry ? "retry" : "hang") + " in " +
                    std::to_string(wait.count() / 1000) + "s");
  }
  void stop_timer(WorkspaceTimer timer) override {
    calls.push_back(std::string("stop ") + (timer == WorkspaceTimer::retry ? "retry" : "hang"));
  }
  void confirm(std::string /*title*/, std::string message, ConfirmButtons /*buttons*/,
               std::move_only_function<void(bool)> done) override {
    // The message and the callback are all that is kept; tests can't tell from here which title or
    // buttons were asked for.
    questions.emplace_back(std::move(message), std::move(done));
  }
  void show_script_dialog(const ScriptDialogView& view,
                          std::move_only_function<void(ScriptDialogAnswer)> done) override {
    dialogs.emplace_back(view, std::move(done));
  }
  void pick_save_path(std::string folder, std::string name,
                      std::move_only_function<void(std::optional<std::string>)> done) override {
    // Joining the folder and the name lets one comparison check both the folder proposed and what
    // became of the name a page suggested.
    save_dialogs.emplace_back(folder + "/" + name, std::move(done));
  }
  [[nodiscard]] std::string downloads_folder() const override { return "/home/u/İndirilenler"; }

  // Hands over the lines and leaves the list empty, so the next comparison covers just what
  // happened since this call.
  std::vector<std::string> take_calls() { return std::exchange(calls, {}); }
};

struct Fixture {
  Clock::time_point now = Clock::time_point{} + 1h;
  FakeEngine engine;
  // Must stay after now and engine: members are built in this order and destroyed in reverse, so
  // both outlive the policy that uses them. The clock captures this, so a later change to now is
  // seen without telling the policy.
  WorkspacePolicy policy{home, engine, [this] { return now; }};

  // The window shows `address`, a page of the web.
  void show(const std::string& address) {
    // Set first because committed() and finished() take no address; the policy can learn it just
    // by asking the engine.
    engine.shown_address = address;
    policy.committed();
    policy.finished();
  }
};

// Facts of something the user did. A new window is not a link click and has mouse button 0, so
// there the gesture flag is what tells it from a window opened by script.
NavigationFacts click(std::string_view target, bool new_window = false) {
  NavigationFacts facts;
  facts.link_click = !new_window;
  facts.new_window = new_window;
  facts.mouse_button = new_window ? 0 : 1;
  facts.user_gesture = true;
  facts.target = target;
  return facts;
}

// The remaining facts keep their defaults, which stand for a navigation without a click or a
// gesture.
NavigationFacts by_script(std::string_view target) {
  NavigationFacts facts;
  facts.target = target;
  return facts;
}

TEST(WorkspacePolicyNavigation, FramesKeepToWebDocumentsAndTheTopFrameToHttp) {
  const struct {
    const char* target;
    Frame frame;
    bool follows;
  } cases[] = {
      {"https://app.example.com/a", Frame::top, true},
      {"https://cdn.other.example/x", Frame::sub, true},
      {"data:text/html,x", Frame::sub, true},
      {"about:blank", Frame::sub, true},
      {"blob:https://app.example.com/1", Frame::sub, true},
      {"search-ms:query=x", Frame::sub, false},
      {"ms-settings:privacy", Frame::sub, false},
      {"file:///etc/passwd", Frame::sub, false},
      {"data:text/html,x", Frame::top, false},
      {"ms-settings:privacy", Frame::top, false},
      {"search-ms:query=x", Frame::unknown, false},
      {home, Frame::top, true},
  };
  for (const auto& c : cases) {
    // A new policy for each row, so that no gesture or page from an earlier row can change the
    // answer.
    Fixture f;
    EXPECT_EQ(f.policy.navigation(by_script(c.target), c.frame), c.follows) << c.target;
    // A refused address is not passed to the system's handler either, and an allowed one is left
    // to the engine without a further call.
    EXPECT_TRUE(f.engine.calls.empty()) << c.target;
  }
}

TEST(WorkspacePolicyNavigation, OneGestureLaunchesTheSystemsHandlerOnce) {
  Fixture f;
  // One reported gesture pays for one launch. Of the ten attempts below the first new window uses
  // it up, and the other nine are refused without a call.
  f.policy.user_acted();
  // A click handler that opens six windows and follows four mailto: links.
  for (int i = 0; i < 6; ++i) {
    EXPECT_FALSE(
        f.policy.navigation(click("https://other.example/" + std::to_string(i), true), Frame::top));
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(f.policy.navigation(click("mailto:a@b.example"), Frame::top));
  }
  EXPECT_EQ(f.engine.take_calls(), std::vector<std::string>{"open https://other.example/0"});
  // Another click launches again; so does a gesture after a pause, for engines that
  // report no clicks.
  f.now += 100ms;
  // A newly reported click allows a launch at once, though the last one was just 100 ms ago.
  f.policy.user_acted();
  EXPECT_FALSE(f.policy.navigation(click("mailto:a@b.example"), Frame::top));
  // No user_acted() here: the gesture in the facts is enough once launch_gap has passed since the
  // last launch. The clock moves by exactly that gap, so the limit itself already counts as
  // passed.
  f.now += WorkspacePolicy::launch_gap;
  EXPECT_FALSE(f.policy.navigation(click("tel:+905551112233"), Frame::top));
  EXPECT_EQ(f.engine.take_calls(),
            (std::vector<std::string>{"open mailto:a@b.example", "open tel:+905551112233"}));
  // Without a gesture nothing launches, and a link of the site stays in the window.
  EXPECT_FALSE(f.policy.navigation(by_script("mailto:a@b.example"), Frame::top));
  // login.example.com has the same site as the home address, so the click is followed in the
  // window and not handed to the system.
  EXPECT_TRUE(f.policy.navigation(click("https://login.example.com/"), Frame::top));
  EXPECT_TRUE(f.engine.take_calls().empty());
}

TEST(WorkspacePolicyLoading, TheWorkspaceRetriesByItselfOnAGrowingSchedule) {
  Fixture f;
  const std::string address = "https://app.example.com/inbox";
  f.policy.load_failed(address, {.sentence = "Sunucuya bağlanılamadı.", .engine_text = "refused"});
  ASSERT_EQ(f.engine.pages.size(), 1U);
  EXPECT_NE(f.engine.pages[0].find("Çalışma alanına ulaşılamıyor"), std::string::npos);
  EXPECT_NE(f.engine.pages[0].find("Sunucuya bağlanılamadı."), std::string::npos);
  EXPECT_TRUE(f.policy.away_from_home());
  std::vector<std::string> seen;
  // Each round is our error page arriving, the retry timer firing and the new load failing again.
  for (int i = 0; i < 6; ++i) {
    f.policy.committed();  // our page
    f.policy.timer_fired(WorkspaceTimer::retry);
    f.policy.load_failed(address, {});
    for (auto& call : f.engine.take_calls()) {
      if (call.starts_with("retry")) seen.push_back(call);
    }
  }
  // The wait doubles from 2 s and is capped: after 16 s comes 30 s, not 32 s. Seven failures give
  // six waits because a wait starts when our page is committed, and the last failure has not got
  // that far.
  EXPECT_EQ(seen, (std::vector<std::string>{"retry in 2s", "retry in 4s", "retry in 8s",
                                            "retry in 16s", "retry in 30s", "retry in 30s"}));
  // The network comes back: at once; the page arrives: the schedule starts anew.
  f.policy.committed();
  // Drops the lines of the commit above, which started another wait; that is the timer stopped
  // below.
  f.engine.take_calls();
  f.policy.network_available();
  // The timer stops before the load, so it can't fire afterwards and load the address a second
  // time.
  EXPECT_EQ(f.engine.take_calls(), (std::vector<std::string>{"stop retry", "load " + address}));
  f.show(address);
  EXPECT_FALSE(f.policy.away_from_home());
  f.policy.load_failed(address, {});
  f.policy.committed();
  // The wait is 2 s again and not 30 s, because a page of the workspace arrived between the
  // failures.
  EXPECT_EQ(f.engine.take_calls().back(), "retry in 2s");
}

TEST(WorkspacePolicyLoading, AnotherSitesFailureWaitsForTheUserAndOffersTheWayBack) {
  Fixture f;
  f.policy.load_failed("https://other.example/", {.sentence = "Ad çözülemedi.", .engine_text = {}});
  f.policy.committed();
  f.policy.network_available();
  ASSERT_EQ(f.engine.pages.size(), 1U);
  EXPECT_NE(f.engine.pages[0].find("Sayfa açılamadı"), std::string::npos);
  // The error page contains the home address, which is the user's way back.
  EXPECT_NE(f.engine.pages[0].find(home), std::string::npos);
  // The error page is the single request: no retry timer starts, and the returning network loads
  // nothing, unlike for the workspace's own address.
  EXPECT_EQ(f.engine.take_calls(), std::vector<std::string>{"page https://other.example/"});
}

TEST(WorkspacePolicyRecovery, CrashesAndHangsShareThreeReloadsAMinute) {
  Fixture f;
  f.show("https://app.example.com/inbox");
  f.policy.page_crashed();
  f.policy.page_unresponsive();
  f.policy.page_unresponsive();  // reported again while it waits: one timer
  f.policy.timer_fired(WorkspaceTimer::hang);
  f.policy.page_crashed();
  // The crash, the hang and the second crash use up the three reloads. A hung page is still
  // running, so end_page comes before its reload; a crashed one is reloaded directly.
  EXPECT_EQ(f.engine.take_calls(),
            (std::vector<std::string>{"reload", "hang in 10s", "end_page", "reload", "reload"}));
  f.policy.page_crashed();  // the fourth within the minute
  // Past the limit an error page replaces the reload, which stops a page that crashes on every
  // load from being reloaded forever.
  EXPECT_EQ(f.engine.take_calls(), std::vector<std::string>{"page https://app.example.com/inbox"});
  EXPECT_NE(f.engine.pages.back().find("Sayfa tekrar tekrar kapandı"), std::string::npos);
  // A page that answers again before the wait is not touched; a minute later reloads
  // are allowed again.
  f.policy.committed();  // our page
  // The three reloads are now more than a minute old and no longer count.
  f.now += 61s;
  f.show("https://app.example.com/inbox");
  f.policy.page_unresponsive();
  // The answer stops the timer before it fires, so this hang causes no reload; the one expected
  // below comes from the crash.
  f.policy.page_responsive();
  f.policy.page_crashed();
  EXPECT_EQ(f.engine.take_calls(),
            (std::vector<std::string>{"hang in 10s", "stop hang", "reload"}));
}

TEST(WorkspacePolicyRecovery, AnotherSitesPageThatCrashesOrHangsGivesWayToTheWorkspace) {
  for (const bool hang : {false, true}) {
    Fixture f;
    f.show("https://evil.example/loop");
    if (hang) {
      f.policy.page_unresponsive();
      f.policy.timer_fired(WorkspaceTimer::hang);
    } else {
      f.policy.page_crashed();
    }
    const auto calls = f.engine.take_calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::string("load ") + home) << hang;
    // A reload would bring the same foreign page back, so neither a crash nor a hang may ask for
    // one here.
    EXPECT_EQ(std::ranges::count(calls, "reload"), 0) << hang;
  }
}

TEST(WorkspacePolicyRecovery, ARefusedLoadRestoresTheLastDocumentThreeTimesAMinute) {
  Fixture f;
  const std::string page = "https://app.example.com/redirects";
  f.show(page);
  // Four refusals against a limit of three: rounds 0 to 2 load the page again, and round 3 ends
  // with an error page.
  for (int i = 0; i < 4; ++i) {
    // The page redirects to data: on every load; the engine leaves an empty document.
    f.engine.shown_address = "about:blank";
    // The engine now reports about:blank, so the address loaded again has to be the one the policy
    // remembered from the last show().
    f.policy.load_refused();
    f.policy.finished();
    // Stands for the restored page arriving. After the fourth refusal nothing is restored, so
    // nothing is shown.
    if (i < 3) f.show(page);
  }
  const auto calls = f.engine.take_calls();
  EXPECT_EQ(std::ranges::count(calls, "load " + page), 3);
  EXPECT_EQ(calls.back(), "page " + page);
}

TEST(WorkspacePolicyWayBack, GoingHomeAlwaysWins) {
  const struct {
    const char* shown;
    bool unresponsive;
    std::vector<std::string> calls;
  } cases[] = {
      // A foreign page looping in alert() or in a script: its dialogs close, it ends.
      {"https://evil.example/", false, {"close_dialogs", "end_page", std::string("load ") + home}},
      // The workspace's own page that stopped answering ends too.
      {"https://app.example.com/x",
       true,
       {"close_dialogs", "end_page", "stop hang", std::string("load ") + home}},
      {"https://app.example.com/x", false, {"close_dialogs", std::string("load ") + home}},
  };
  // A foreign page is ended even while it still answers; the workspace's page is ended when it was
  // reported as unresponsive and otherwise just has its dialogs closed.
  for (const auto& c : cases) {
    Fixture f;
    f.show(c.shown);
    if (c.unresponsive) f.policy.page_unresponsive();
    // Drops the line that started the hang timer, so that the comparison covers go_home() alone.
    f.engine.take_calls();
    f.policy.go_home();
    EXPECT_EQ(f.engine.take_calls(), c.calls) << c.shown;
  }
  Fixture f;
  f.show("https://evil.example/");
  f.policy.go_back();
  // Leaving a foreign page backwards clears its dialogs and ends it in the same order as going
  // home; just the last step differs.
  EXPECT_EQ(f.engine.take_calls(),
            (std::vector<std::string>{"close_dialogs", "end_page", "go_back"}));
}

TEST(WorkspacePolicyQuestions, PermissionsNameTheAskingFrameAndAreKeptPerHostAndKind) {
  Fixture f;
  f.show("https://app.example.com/call");
  std::vector<bool> answers;
  auto keep = [&answers](bool allowed) { answers.push_back(allowed); };
  f.policy.permission(
      {.kind = PermissionKind::camera, .frame_address = "https://meet.other.example/r"}, keep);
  ASSERT_EQ(f.engine.questions.size(), 1U);
  // The host named is that of the asking frame, not of the page in the window, and the text adds
  // that the frame is embedded in the workspace.
  EXPECT_EQ(f.engine.questions[0].first,
            "meet.other.example (çalışma alanının içine yerleştirilmiş bir sayfa) kameranızı "
            "kullanmak istiyor. İzin verilsin mi?");
  f.engine.questions[0].second(true);
  // The path differs, /s after /r, but host and kind are the same, so the earlier yes answers this
  // without a question.
  f.policy.permission(
      {.kind = PermissionKind::camera, .frame_address = "https://meet.other.example/s"}, keep);
  // The yes for meet.other.example's camera does not cover another host's microphone, so a second
  // question follows.
  f.policy.permission(
      {.kind = PermissionKind::microphone, .frame_address = "https://app.example.com/call"}, keep);
  ASSERT_EQ(f.engine.questions.size(), 2U);
  EXPECT_EQ(f.engine.questions[1].first,
            "app.example.com mikrofonunuzu kullanmak istiyor. İzin verilsin mi?");
  f.engine.questions[1].second(false);
  f.policy.permission({.kind = PermissionKind::pointer_lock, .frame_address = home}, keep);
  f.policy.permission({.kind = PermissionKind::other, .frame_address = home}, keep);
  // In order: camera allowed by the user, camera from the kept answer, microphone refused by the
  // user, then pointer lock granted and the other kind refused, both without a question.
  EXPECT_EQ(answers, (std::vector<bool>{true, true, false, true, false}));
}

TEST(WorkspacePolicyQuestions, FromTheSecondDialogOnAPageCanBeStopped) {
  Fixture f;
  f.show("https://evil.example/");
  std::vector<ScriptDialogAnswer> answers;
  auto keep = [&answers](ScriptDialogAnswer a) { answers.push_back(std::move(a)); };
  const ScriptDialog alert{.kind = ScriptDialog::Kind::alert,
                           .frame_address = "https://evil.example/",
                           .message = "Kazandınız!",
                           .default_text = {}};
  f.policy.script_dialog(alert, keep);
  // Asked while the first dialog is still unanswered: both reach the engine, and the count that
  // brings up the stop offer goes by dialogs asked for, not answered.
  f.policy.script_dialog(alert, keep);
  ASSERT_EQ(f.engine.dialogs.size(), 2U);
  EXPECT_EQ(f.engine.dialogs[0].first.title, "evil.example sitesinin iletisi");
  EXPECT_FALSE(f.engine.dialogs[0].first.offer_stop);
  // An alert has nothing to refuse, so it gets no cancel button; the prompt further down does.
  EXPECT_FALSE(f.engine.dialogs[0].first.with_cancel);
  EXPECT_TRUE(f.engine.dialogs[1].first.offer_stop);
  f.engine.dialogs[0].second({.accepted = true, .text = {}, .stop = false});
  f.engine.dialogs[1].second({.accepted = true, .text = {}, .stop = true});
  // Stopped: confirm() is refused and prompt() gets nothing, without a dialog.
  f.policy.script_dialog({.kind = ScriptDialog::Kind::confirm,
                          .frame_address = "https://evil.example/",
                          .message = "?",
                          .default_text = {}},
                         keep);
  EXPECT_EQ(f.engine.dialogs.size(), 2U);
  // The third answer came straight from the policy: there are three answers but still two dialogs.
  ASSERT_EQ(answers.size(), 3U);
  EXPECT_FALSE(answers[2].accepted);
  // Another document may ask again, with a text field for prompt().
  f.show("https://app.example.com/");
  f.policy.script_dialog({.kind = ScriptDialog::Kind::prompt,
                          .frame_address = "https://app.example.com/",
                          .message = "Ad?",
                          .default_text = "Ayşe"},
                         keep);
  ASSERT_EQ(f.engine.dialogs.size(), 3U);
  EXPECT_TRUE(f.engine.dialogs[2].first.with_text);
  EXPECT_TRUE(f.engine.dialogs[2].first.with_cancel);
  EXPECT_EQ(f.engine.dialogs[2].first.default_text, "Ayşe");
}

// A download whose engine object records what it was told.
struct FakeDownload final : WorkspaceDownload {
  // The string belongs to the test, so the outcome can still be read after the policy has
  // destroyed the download it was given.
  explicit FakeDownload(std::string* told) : outcome(told) {}
  void save_to(const std::string& path) override { *outcome = "saved " + path; }
  void cancel() override { *outcome = "cancelled"; }
  std::string* outcome;
};

TEST(WorkspacePolicyNotifications, NamedBySiteFivePerMinuteAndNoneWithoutASite) {
  Fixture f;
  for (int i = 0; i < 5; ++i) {
    const auto shown = f.policy.notification("https://mail.example.com", "Yeni", "<b>x</b>");
    ASSERT_TRUE(shown.has_value()) << i;
    // U+2068 and U+2069 isolate the page's title, so right-to-left text in it can't reorder the
    // host name in front.
    EXPECT_EQ(shown->summary, "mail.example.com: \u2068Yeni\u2069");
    // Markup from the page is escaped, so a notification service that understands tags shows it as
    // plain text.
    EXPECT_EQ(shown->body, "&lt;b&gt;x&lt;/b&gt;");
  }
  // The same site under another host shares the count; another site has its own.
  EXPECT_FALSE(f.policy.notification("https://www.example.com", "", ""));
  EXPECT_TRUE(f.policy.notification("https://other.example", "", ""));
  // An opaque origin is written "null". Like a data: address it has no site, so there would be no
  // name to show and no count to charge.
  EXPECT_FALSE(f.policy.notification("null", "Merhaba", ""));
  EXPECT_FALSE(f.policy.notification("data:text/html,x", "Merhaba", ""));
  // The five shown at the start are now over a minute old, which frees the site's allowance.
  f.now += 61s;
  EXPECT_TRUE(f.policy.notification("https://mail.example.com", "", ""));
}

TEST(WorkspacePolicyQuestions, DownloadsAreJudgedByTheFrameThatStartedThem) {
  Fixture f;
  f.show("https://app.example.com/files");
  std::string outcome[5];
  // Builds a request whose outcome lands in slot i. The suggested name climbs out of its folder on
  // purpose, to show what the save dialog is offered.
  auto request = [&](int i, const char* frame) {
    return DownloadRequest{.suggested_name = "../rapor.pdf",
                           .frame_address = frame,
                           .started = std::nullopt,
                           .download = std::make_unique<FakeDownload>(&outcome[i])};
  };
  // The workspace's page starts one by itself: asked in the workspace's name.
  f.policy.download(request(0, "https://app.example.com/files"));
  ASSERT_EQ(f.engine.questions.size(), 1U);
  EXPECT_EQ(f.engine.questions[0].first, DownloadGate::question("app.example.com"));
  // Meanwhile an embedded frame of another site starts one by itself: it waits, then
  // is refused, even after the workspace was allowed.
  f.policy.download(request(1, "https://ads.other.example/frame"));
  // Empty means neither saved nor cancelled: the request is held while the first one's question is
  // open.
  EXPECT_TRUE(outcome[1].empty());
  f.engine.questions[0].second(true);
  ASSERT_EQ(f.engine.save_dialogs.size(), 1U);
  // The "../" is gone, so a page can't steer the dialog to a folder outside the downloads.
  EXPECT_EQ(f.engine.save_dialogs[0].first, "/home/u/İndirilenler/rapor.pdf");
  f.engine.save_dialogs[0].second("/home/u/İndirilenler/rapor.pdf");
  EXPECT_EQ(outcome[0], "saved /home/u/İndirilenler/rapor.pdf");
  // Its turn comes once the first download is settled.
  EXPECT_EQ(outcome[1], "cancelled");
  // Where the engine does not tell the frame, the question says so and is asked every
  // time: no earlier "yes" lets it through.
  f.policy.download(request(2, ""));
  // From one question to two: this one is new, and the embedded frame was refused without being
  // asked about.
  ASSERT_EQ(f.engine.questions.size(), 2U);
  EXPECT_EQ(f.engine.questions[1].first,
            "app.example.com sayfasındaki bir içerik dosya indirmek istiyor. İzin verilsin mi?");
  f.engine.questions[1].second(false);
  EXPECT_EQ(outcome[2], "cancelled");
  // A click makes the frame's download the user's: straight to the save dialog.
  f.policy.user_acted();
  f.policy.download(request(3, "https://ads.other.example/frame"));
  // Still two questions, though the same frame was refused earlier when no click stood behind its
  // download.
  EXPECT_EQ(f.engine.questions.size(), 2U);
  ASSERT_EQ(f.engine.save_dialogs.size(), 2U);
  // The window goes while one waits behind the open save dialog: it is cancelled.
  f.policy.download(request(4, "https://app.example.com/files"));
  f.policy.close();
  EXPECT_EQ(outcome[4], "cancelled");
  // The open dialog may still answer after close(). The chosen path is ignored and the download
  // cancelled, so the callback must cope with a closed policy.
  f.engine.save_dialogs[1].second("/tmp/x");
  EXPECT_EQ(outcome[3], "cancelled");
}

// Clicks that each start a download while the first one's save dialog is open: those
// waiting are still the user's when their turn comes, though a later click came since.
TEST(WorkspacePolicyQuestions, DownloadsWaitingForTheirTurnKeepTheClickThatStartedThem) {
  Fixture f;
  f.show("https://app.example.com/files");
  std::string outcome[2];
  for (std::string& told : outcome) {
    f.policy.user_acted();
    f.policy.download({.suggested_name = "rapor.pdf",
                       .frame_address = "https://app.example.com/files",
                       .started = std::nullopt,
                       .download = std::make_unique<FakeDownload>(&told)});
    // Puts the second click 300 ms after the first, while the first save dialog is still open.
    f.now += 300ms;
  }
  // One save dialog at a time: the second download waits until the first is answered.
  ASSERT_EQ(f.engine.save_dialogs.size(), 1U);
  f.now += 5s;
  f.policy.user_acted();
  // No path means the user dismissed the dialog. That cancels this download and gives the next its
  // turn.
  f.engine.save_dialogs[0].second(std::nullopt);
  EXPECT_EQ(outcome[0], "cancelled");
  // The second download's click is 5.3 s old by now, 300 ms plus 5 s, and a newer one has been
  // reported. It still goes to the save dialog unasked, because what counts is the click at the
  // time it was requested.
  EXPECT_TRUE(f.engine.questions.empty());
  ASSERT_EQ(f.engine.save_dialogs.size(), 2U);
  f.engine.save_dialogs[1].second("/tmp/rapor.pdf");
  EXPECT_EQ(outcome[1], "saved /tmp/rapor.pdf");
}

}  // namespace
}  // namespace dervalon::shell

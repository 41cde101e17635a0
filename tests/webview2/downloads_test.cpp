// The workspace view's downloads: the gate before the save dialog, one dialog at
// a time, and what the window shows of a download once it runs.
#include "shell/platform/webview2/downloads.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "shell/platform/webview2/recovery.hpp"
#include "shell/platform/webview2/view_policy.hpp"
#include "webview2/fakes.hpp"

namespace dervalon::shell::webview2 {
namespace {

using testing::FakeDownloadOperation;
using testing::FakeDownloadStarting;
using testing::FakeNavigationStarting;
using Clock = DownloadDesk::Clock;
using std::chrono::milliseconds;

// The questions and save dialogs the desk opens, answered by the test.
struct Dialogs {
  struct Question {
    std::string message;
    std::function<void(bool)> done;
  };
  struct Save {
    std::string folder;
    std::string name;
    std::function<void(std::optional<std::string>)> done;
  };
  std::deque<Question> questions;
  std::deque<Save> saves;
  std::vector<DownloadNotice> shown;

  std::shared_ptr<DownloadDesk> desk() {
    return std::make_shared<DownloadDesk>(DownloadDesk::Ui{
        .confirm =
            [this](std::string, std::string message, std::function<void(bool)> done) {
              questions.push_back({std::move(message), std::move(done)});
            },
        .ask =
            [this](std::string folder, std::string name,
                   std::function<void(std::optional<std::string>)> done) {
              saves.push_back({std::move(folder), std::move(name), std::move(done)});
            },
        .show = [this](const DownloadNotice& notice) { shown.push_back(notice); },
    });
  }
  void answer(bool allowed) {
    auto question = std::move(questions.front());
    questions.pop_front();
    question.done(allowed);
  }
  void save(std::optional<std::string> path) {
    auto save = std::move(saves.front());
    saves.pop_front();
    save.done(std::move(path));
  }
};

const Clock::time_point start = Clock::time_point{} + std::chrono::hours(1);

TEST(WebView2Downloads, AClickJustBeforeOpensTheSaveDialogAndNothingIsSavedBeforeIt) {
  Dialogs dialogs;
  auto desk = dialogs.desk();
  FakeDownloadStarting download;
  download.result_path = L"C:\\Users\\ayşe\\Downloads\\rapor.pdf";
  ASSERT_EQ(desk->on_download_starting(&download, "https://work.example/app",
                                       start - milliseconds(400), start),
            S_OK);
  EXPECT_TRUE(dialogs.questions.empty());
  ASSERT_EQ(dialogs.saves.size(), 1u);
  EXPECT_EQ(dialogs.saves[0].folder, "C:\\Users\\ayşe\\Downloads");
  EXPECT_EQ(dialogs.saves[0].name, "rapor.pdf");
  EXPECT_EQ(download.deferral.completed, 0);

  dialogs.save(std::string("D:\\Belgeler\\rapor (yeni).pdf"));
  EXPECT_EQ(download.result_path, L"D:\\Belgeler\\rapor (yeni).pdf");
  EXPECT_FALSE(download.cancel.value_or(false));
  EXPECT_EQ(download.deferral.completed, 1);
  desk.reset();
  EXPECT_EQ(download.references, 1u);
}

TEST(WebView2Downloads, ADownloadThePageStartedAsksOncePerSite) {
  Dialogs dialogs;
  auto desk = dialogs.desk();
  // No action at all, an action too long before, and one after the start.
  const std::optional<Clock::time_point> actions[] = {std::nullopt, start - milliseconds(1500),
                                                      start + milliseconds(10)};
  std::vector<std::unique_ptr<FakeDownloadStarting>> downloads;
  for (const auto& action : actions) {
    auto& download = *downloads.emplace_back(std::make_unique<FakeDownloadStarting>());
    download.result_path = L"C:\\D\\x.zip";
    ASSERT_EQ(
        desk->on_download_starting(&download, "https://app.work.example:8443/p", action, start),
        S_OK);
  }
  // The first asks; the others wait for its answer.
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_EQ(dialogs.questions[0].message,
            "app.work.example:8443 dosya indirmek istiyor. İzin verilsin mi?");
  dialogs.answer(true);
  // Allowed for the site: each goes to the save dialog in turn, none asks again.
  for (std::size_t i = 0; i < downloads.size(); ++i) {
    ASSERT_EQ(dialogs.saves.size(), 1u) << i;
    EXPECT_TRUE(dialogs.questions.empty());
    dialogs.save(std::nullopt);
    EXPECT_EQ(downloads[i]->cancel, true);
    EXPECT_EQ(downloads[i]->deferral.completed, 1);
  }

  // A refusal holds for the site: the next download is cancelled unasked.
  FakeDownloadStarting other;
  ASSERT_EQ(desk->on_download_starting(&other, "https://other.example/", std::nullopt, start),
            S_OK);
  dialogs.answer(false);
  EXPECT_EQ(other.cancel, true);
  FakeDownloadStarting again;
  ASSERT_EQ(desk->on_download_starting(&again, "https://other.example/x", std::nullopt, start),
            S_OK);
  EXPECT_TRUE(dialogs.questions.empty());
  EXPECT_TRUE(dialogs.saves.empty());
  EXPECT_EQ(again.cancel, true);
  EXPECT_EQ(again.deferral.completed, 1);
}

TEST(WebView2Downloads, WhatIsStillWaitingWhenTheWindowGoesIsCancelled) {
  Dialogs dialogs;
  auto desk = dialogs.desk();
  FakeDownloadStarting first;
  FakeDownloadStarting second;
  (void)desk->on_download_starting(&first, "https://work.example/", start, start);
  (void)desk->on_download_starting(&second, "https://work.example/", start, start);
  desk->cancel_waiting();
  EXPECT_EQ(second.cancel, true);
  EXPECT_EQ(second.deferral.completed, 1);
  // The open dialog answers after the desk is gone: its download is cancelled.
  desk.reset();
  dialogs.save(std::string("C:\\x"));
  EXPECT_EQ(first.cancel, true);
  EXPECT_EQ(first.deferral.completed, 1);
}

TEST(WebView2Downloads, AChosenDownloadIsFollowedToItsEnd) {
  Dialogs dialogs;
  auto desk = dialogs.desk();
  FakeDownloadOperation operation;
  operation.path = L"D:\\İndirilenler\\rapor.pdf";
  FakeDownloadStarting download;
  download.operation = &operation;
  (void)desk->on_download_starting(&download, "https://work.example/", start, start);
  dialogs.save(std::string("D:\\İndirilenler\\rapor.pdf"));
  // The runtime's list stays for pausing and cancelling.
  EXPECT_FALSE(download.handled.value_or(false));

  operation.total = 200;
  operation.received = 50;
  operation.fire_bytes();
  operation.state = COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED;
  operation.fire_state();
  // Nothing follows the end.
  operation.fire_bytes();
  ASSERT_EQ(dialogs.shown.size(), 3u);
  EXPECT_EQ(dialogs.shown[0].text, "İndiriliyor: rapor.pdf");
  EXPECT_FALSE(dialogs.shown[0].fraction.has_value());
  EXPECT_EQ(dialogs.shown[1].text, "İndiriliyor: rapor.pdf (%25)");
  EXPECT_EQ(dialogs.shown[1].fraction, 0.25);
  EXPECT_EQ(dialogs.shown[2].kind, DownloadNotice::Kind::finished);
  EXPECT_EQ(dialogs.shown[2].text, "İndirildi: rapor.pdf");
  EXPECT_EQ(dialogs.shown[2].path, "D:\\İndirilenler\\rapor.pdf");
  EXPECT_EQ(operation.bytes_handler, nullptr);
  EXPECT_EQ(operation.state_handler, nullptr);
  desk.reset();
  EXPECT_EQ(operation.references, 1u);
}

TEST(WebView2Downloads, AStoppedDownloadSaysWhy) {
  struct Case {
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason;
    DownloadNotice::Kind kind;
    std::string text;
  };
  for (const auto& c : {
           Case{COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE,
                DownloadNotice::Kind::interrupted,
                "İndirme yarıda kaldı: a.iso (diskte yer kalmadı)"},
           Case{COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED,
                DownloadNotice::Kind::interrupted,
                "İndirme yarıda kaldı: a.iso (ağ bağlantısı kesildi)"},
           Case{COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CONTENT_LENGTH_MISMATCH,
                DownloadNotice::Kind::interrupted,
                "İndirme yarıda kaldı: a.iso (sunucu dosyayı eksiksiz göndermedi)"},
           Case{COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE, DownloadNotice::Kind::interrupted,
                "İndirme yarıda kaldı: a.iso (hata kodu 0)"},
           Case{COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED,
                DownloadNotice::Kind::cancelled, "İndirme iptal edildi: a.iso"},
       }) {
    FakeDownloadOperation operation;
    operation.path = L"C:\\D\\a.iso";
    std::vector<DownloadNotice> shown;
    ASSERT_EQ(follow_download(&operation, [&](const DownloadNotice& n) { shown.push_back(n); }),
              S_OK);
    operation.state = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
    operation.reason = c.reason;
    operation.fire_state();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].kind, c.kind);
    EXPECT_EQ(shown[1].text, c.text);
    EXPECT_EQ(operation.state_handler, nullptr);
  }
}

// A document the runtime cannot show (application/octet-stream without
// Content-Disposition) is no page: the runtime turns the navigation into a
// download by itself, reports the navigation failed (connection aborted, before
// or after DownloadStarting) and raises DownloadStarting. The download goes
// through the gate like any other, and the failure is no failure of the page.
TEST(WebView2Downloads, ADocumentTheRuntimeCannotShowIsADownloadThroughTheGate) {
  const SameSite workspace = workspace_site_rule("https://work.example/app");
  const struct {
    const char* what;
    bool clicked;                     // a link the user clicked, else a hidden frame
    std::chrono::milliseconds abort;  // when the runtime reports the failure
  } cases[] = {
      {"a click, the failure first", true, milliseconds(40)},
      {"a click, the failure after the download", true, milliseconds(400)},
      {"a frame, the failure first", false, milliseconds(40)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Dialogs dialogs;
    auto desk = dialogs.desk();
    DownloadAborts aborts;
    std::optional<Clock::time_point> last_action;
    if (c.clicked) {
      // The user's navigation stays in the window; the view takes it for the
      // user's action.
      FakeNavigationStarting navigation;
      navigation.uri = L"https://work.example/veri.bin";
      navigation.user_initiated = true;
      int opened = 0;
      ASSERT_EQ(on_navigation_starting(&navigation, World::workspace, workspace,
                                       [&](const std::string&) { ++opened; }),
                S_OK);
      EXPECT_FALSE(navigation.cancel.value_or(false));
      EXPECT_EQ(opened, 0);
      last_action = start;
    }
    const Clock::time_point downloaded = start + milliseconds(150);
    const Clock::time_point failed = start + c.abort;
    const auto status = COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED;
    // Reported first, the failure waits: nothing has explained it yet.
    if (failed < downloaded) {
      EXPECT_EQ(aborts.judge(status, failed, false), DownloadAborts::Verdict::held);
    }

    FakeDownloadOperation operation;
    operation.uri = L"https://work.example/veri.bin";
    operation.mime_type = L"application/octet-stream";
    FakeDownloadStarting download;
    download.operation = &operation;
    download.result_path = L"C:\\Users\\ayşe\\Downloads\\veri.bin";
    aborts.download_started(downloaded);
    ASSERT_EQ(
        desk->on_download_starting(&download, "https://work.example/app", last_action, downloaded),
        S_OK);
    // The download explains the failure, whenever it is judged: no page of
    // ours, no retry.
    EXPECT_EQ(aborts.judge(status, failed, failed < downloaded), DownloadAborts::Verdict::dropped);

    if (c.clicked) {
      EXPECT_TRUE(dialogs.questions.empty());
    } else {
      ASSERT_EQ(dialogs.questions.size(), 1u);
      EXPECT_EQ(dialogs.questions[0].message,
                "work.example dosya indirmek istiyor. İzin verilsin mi?");
      EXPECT_TRUE(dialogs.saves.empty());
      dialogs.answer(true);
    }
    ASSERT_EQ(dialogs.saves.size(), 1u);
    EXPECT_EQ(dialogs.saves[0].name, "veri.bin");
    EXPECT_EQ(download.deferral.completed, 0);
    dialogs.save(std::string("C:\\Users\\ayşe\\Downloads\\veri.bin"));
    EXPECT_FALSE(download.cancel.value_or(false));
    EXPECT_EQ(download.deferral.completed, 1);
  }
}

}  // namespace
}  // namespace dervalon::shell::webview2

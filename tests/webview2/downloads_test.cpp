// What the workspace view reads from the runtime's downloads: why one stopped, the end
// of following it, and a download nobody decided on.
#include "shell/platform/webview2/downloads.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webview2/fakes.hpp"

namespace dervalon::shell::webview2 {
namespace {

using testing::FakeDownloadOperation;
using testing::FakeDownloadStarting;

// Plays the runtime's part in a download: the fakes hold its state, the test raises the events,
// and the code under test must report, decide and let go. Here follow_download reports once when
// it starts and once when the download stops, then takes its handlers off. The second test covers
// the time before that, when a request waits for a decision that is kept open by a deferral.
TEST(WebView2Downloads, AStoppedDownloadSaysWhyAndIsNoLongerFollowed) {
  struct Case {
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason;
    DownloadState::Kind kind;
    std::string text;
  };
  // An interruption without a reason of its own wording shows the number, as "hata kodu 0" does. A
  // cancel by the user comes from the runtime as an interruption too, but has to be reported as
  // its own kind.
  for (const auto& c : {
           Case{COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE,
                DownloadState::Kind::interrupted, "diskte yer kalmadı"},
           Case{COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED,
                DownloadState::Kind::interrupted, "ağ bağlantısı kesildi"},
           Case{COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CONTENT_LENGTH_MISMATCH,
                DownloadState::Kind::interrupted, "sunucu dosyayı eksiksiz göndermedi"},
           Case{COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE, DownloadState::Kind::interrupted,
                "hata kodu 0"},
           Case{COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED,
                DownloadState::Kind::cancelled, "indirme iptal edildi"},
       }) {
    FakeDownloadOperation operation;
    operation.path = L"C:\\D\\ağ.iso";
    std::vector<DownloadState> shown;
    ASSERT_EQ(follow_download(&operation, [&](const DownloadState& s) { shown.push_back(s); }),
              S_OK);
    // State and reason are set before the event is raised, so that they are in place when the
    // handler runs.
    operation.state = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
    operation.reason = c.reason;
    operation.fire_state();
    operation.fire_bytes();  // nothing follows the end
    // Two reports: the one at the start and the one for the stop. A third would mean that the
    // bytes event was still followed.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, DownloadState::Kind::progress);
    EXPECT_FALSE(shown[0].fraction);  // the size is not known
    EXPECT_EQ(shown[1].kind, c.kind);
    EXPECT_EQ(shown[1].name, "ağ.iso");
    EXPECT_EQ(shown[1].reason, c.text);
    // Both handlers are gone, the one for bytes too, although it was the state event that ended
    // the download.
    EXPECT_EQ(operation.state_handler, nullptr);
    EXPECT_EQ(operation.bytes_handler, nullptr);
  }
}

TEST(WebView2Downloads, ADownloadIsDecidedOnceAndOneDroppedUndecidedIsCancelled) {
  FakeDownloadStarting dropped;
  // The suggested name is just the last part of this path; neither the folders nor the ".." may
  // get into it.
  dropped.result_path = L"C:\\Users\\ayşe\\Downloads\\..\\rapor.pdf";
  {
    auto request = download_request(&dropped, nullptr);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->suggested_name, "rapor.pdf");
    EXPECT_TRUE(request->frame_address.empty());
    // While the request is alive and undecided the deferral stays open; the end of this block
    // destroys the request, and that makes the decision.
    EXPECT_EQ(dropped.deferral.completed, 0);
  }
  EXPECT_EQ(dropped.cancel, true);
  EXPECT_EQ(dropped.deferral.completed, 1);
  EXPECT_EQ(dropped.references, 1u);

  FakeDownloadStarting saved;
  auto request = download_request(&saved, nullptr);
  ASSERT_TRUE(request);
  request->download->save_to("D:\\ayşe.pdf");
  // The first decision stands: a cancel after save_to changes neither the path nor the cancel
  // flag, and does not complete the deferral again.
  request->download->cancel();
  EXPECT_EQ(saved.result_path, L"D:\\ayşe.pdf");
  EXPECT_FALSE(saved.cancel.value_or(false));
  EXPECT_EQ(saved.deferral.completed, 1);
}

}  // namespace
}  // namespace dervalon::shell::webview2

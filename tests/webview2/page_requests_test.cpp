// Permission prompts and download destinations of the workspace view, through
// fakes of the runtime's events and of the dialogs.
#include "shell/platform/webview2/page_requests.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "webview2/fakes.hpp"

namespace dervalon::shell::webview2 {
namespace {

using testing::FakeDownloadStarting;
using testing::FakePermissionRequested;

// A confirmation dialog that keeps its questions until the test answers them.
struct Questions {
  std::vector<std::string> asked;
  std::vector<std::function<void(bool)>> answers;
  // The callback keeps a pointer to this object, so a Questions must stay where it is and outlive
  // the callbacks made from it. Calling one only stores the question; the test answers later
  // through answers, at the same index as in asked.
  Confirm confirm() {
    return [this](std::string /*title*/, std::string message, std::function<void(bool)> done) {
      asked.push_back(std::move(message));
      answers.push_back(std::move(done));
    };
  }
};

TEST(WebView2Permissions, TheQuestionNamesTheSiteAndTheAnswerIsGivenWhenTheUserGivesIt) {
  // Shared by the three requests below, so that an answer given to the first can serve a later
  // one.
  auto answers = std::make_shared<PermissionAnswers>();
  Questions questions;
  FakePermissionRequested camera;
  camera.uri = L"https://meet.example:8443/room";
  camera.kind = COREWEBVIEW2_PERMISSION_KIND_CAMERA;
  ASSERT_EQ(on_permission_requested(&camera, answers, questions.confirm()), S_OK);
  ASSERT_EQ(questions.asked.size(), 1u);
  EXPECT_EQ(questions.asked[0],
            "meet.example:8443 kameranızı kullanmak istiyor. İzin verilsin mi?");
  EXPECT_FALSE(camera.state);  // nothing decided before the user answers
  EXPECT_EQ(camera.deferral.completed, 0);
  EXPECT_GT(camera.references, 1u);  // the question holds the event

  questions.answers[0](true);
  EXPECT_EQ(camera.state, COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  EXPECT_EQ(camera.deferral.completed, 1);
  // The stored callback may still hold the event after it has run, so it is dropped before the
  // references are counted.
  questions.answers.clear();
  EXPECT_EQ(camera.references, 1u);
  EXPECT_EQ(camera.deferral.references, 1u);

  // The same site and kind: answered from memory. Another site: asked again.
  FakePermissionRequested again;
  // Only the path differs from the first request, so host and port match and no second question is
  // stored.
  again.uri = L"https://meet.example:8443/other";
  again.kind = COREWEBVIEW2_PERMISSION_KIND_CAMERA;
  ASSERT_EQ(on_permission_requested(&again, answers, questions.confirm()), S_OK);
  EXPECT_EQ(again.state, COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  FakePermissionRequested other;
  // The host is the same but the port 8443 is gone, which makes it another site: the earlier "yes"
  // does not carry over.
  other.uri = L"https://meet.example/room";
  other.kind = COREWEBVIEW2_PERMISSION_KIND_CAMERA;
  ASSERT_EQ(on_permission_requested(&other, answers, questions.confirm()), S_OK);
  ASSERT_EQ(questions.asked.size(), 2u);
  EXPECT_EQ(questions.asked[1], "meet.example kameranızı kullanmak istiyor. İzin verilsin mi?");
  questions.answers.back()(false);
  EXPECT_EQ(other.state, COREWEBVIEW2_PERMISSION_STATE_DENY);
}

TEST(WebView2Permissions, KindsThatNoPromptExplainsAreDeniedWithoutAsking) {
  for (const auto kind :
       {COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION, COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS,
        COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES,
        COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT}) {
    // New answers for each kind, so that no denial can come from the memory of an earlier round.
    auto answers = std::make_shared<PermissionAnswers>();
    Questions questions;
    FakePermissionRequested request;
    request.uri = L"https://work.example/";
    request.kind = kind;
    ASSERT_EQ(on_permission_requested(&request, answers, questions.confirm()), S_OK);
    // The state is set by the time the call returns, as there is no question to wait for.
    EXPECT_EQ(request.state, COREWEBVIEW2_PERMISSION_STATE_DENY);
    EXPECT_TRUE(questions.asked.empty());
  }
}

}  // namespace
}  // namespace dervalon::shell::webview2

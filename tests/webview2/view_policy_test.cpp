// The settings of the two kinds of views, and the vault view's navigations, driven
// through fakes of the events the WebView2 runtime raises.
#include "shell/platform/webview2/view_policy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "webview2/fakes.hpp"

namespace dervalon::shell::webview2 {
namespace {

using testing::FakeNavigationStarting;
using testing::FakeNewWindowRequested;
using testing::FakeSettings;

TEST(WebView2Vault, OnlyTheBuiltInPagesLoadAndNoWindowIsMade) {
  const struct {
    const wchar_t* uri;
    bool user_initiated;
    bool follows;
  } cases[] = {
      {L"dervalon://localhost/index.html", true, true},
      {L"dervalon://localhost/", false, true},
      {L"https://work.example/app", true, false},
      {L"dervalon://localhost.evil.example/", true, false},
      {L"mailto:destek@work.example", true, false},
      {L"file:///C:/Windows/win.ini", false, false},
  };
  for (const auto& c : cases) {
    FakeNavigationStarting args;
    args.uri = c.uri;
    args.user_initiated = c.user_initiated;
    EXPECT_EQ(vault_navigation_starting(&args), S_OK);
    EXPECT_EQ(!args.cancel.value_or(false), c.follows) << narrow(c.uri);
    EXPECT_EQ(args.references, 1U);

    FakeNewWindowRequested window;
    window.uri = c.uri;
    window.user_initiated = true;
    EXPECT_EQ(vault_new_window_requested(&window), S_OK);
    EXPECT_EQ(window.handled, true);
    EXPECT_FALSE(window.new_window_set);
  }
  FakeNavigationStarting unreadable;
  unreadable.uri_result = E_FAIL;
  (void)vault_navigation_starting(&unreadable);
  EXPECT_EQ(unreadable.cancel, true);
}

TEST(WebView2Settings, OnlyTheVaultHasWebMessagesAndOnlyTheWorkspaceHasBrowserKeys) {
  FakeSettings workspace;
  ASSERT_EQ(apply_settings(&workspace, World::workspace), S_OK);
  EXPECT_EQ(workspace.web_message, false);
  EXPECT_EQ(workspace.host_objects, false);
  EXPECT_EQ(workspace.script, true);
  EXPECT_EQ(workspace.error_page, false);
  // The page's alert(), confirm() and prompt() are the program's own.
  EXPECT_EQ(workspace.script_dialogs, false);
  // Reload, zoom, find, print, back and forward: the runtime's own keys.
  EXPECT_EQ(workspace.browser_keys, true);
  EXPECT_EQ(workspace.zoom_control, true);

  FakeSettings vault;
  ASSERT_EQ(apply_settings(&vault, World::vault), S_OK);
  EXPECT_EQ(vault.web_message, true);
  EXPECT_EQ(vault.host_objects, false);
  EXPECT_EQ(vault.browser_keys, false);
  EXPECT_EQ(vault.zoom_control, false);

  // An older runtime without the keys setting still gets a view.
  FakeSettings older;
  older.only_first = true;
  ASSERT_EQ(apply_settings(&older, World::vault), S_OK);
  EXPECT_EQ(older.browser_keys, std::nullopt);
  EXPECT_EQ(older.references, 1u);
}

TEST(WebView2Settings, ASettingTheRuntimeRefusesFailsTheView) {
  FakeSettings settings;
  settings.fail_with = E_ACCESSDENIED;
  EXPECT_EQ(apply_settings(&settings, World::workspace), E_ACCESSDENIED);
}

}  // namespace
}  // namespace dervalon::shell::webview2

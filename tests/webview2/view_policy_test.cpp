// The workspace and vault views' rules, driven through fakes of the events the
// WebView2 runtime raises.
#include "shell/platform/webview2/view_policy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "webview2/fakes.hpp"

namespace dervalon::shell::webview2 {
namespace {

using testing::FakeNavigationStarting;
using testing::FakeNewWindowRequested;
using testing::FakeSettings;

// The workspace's site for these tests: its own host and subdomains of it.
bool workspace_site(std::string_view address) {
  return address.starts_with("https://work.example/") ||
         address.starts_with("https://api.work.example/");
}

struct NavigationCase {
  World world;
  std::wstring uri;
  bool user_initiated;
  bool redirected;
  bool cancelled;
  bool opened;  // handed to the system's handler
};

TEST(WebView2Navigation, EachWorldFollowsCancelsOrOpensAsItsRulesSay) {
  const std::vector<NavigationCase> cases = {
      // The workspace's own site, by click, script or redirect.
      {World::workspace, L"https://work.example/app", true, false, false, false},
      {World::workspace, L"https://api.work.example/x", false, true, false, false},
      // A link the user follows to another site opens in the browser instead.
      {World::workspace, L"https://other.example/", true, false, true, true},
      {World::workspace, L"HTTP://other.example/", true, false, true, true},
      // Redirects and script navigations may leave the site (sign-in) and return.
      {World::workspace, L"https://login.example/auth", true, true, false, false},
      {World::workspace, L"https://login.example/auth", false, false, false, false},
      // Only http and https documents, whoever asks.
      {World::workspace, L"file:///C:/Windows/win.ini", false, true, true, false},
      {World::workspace, L"file:///C:/Windows/win.ini", true, false, true, false},
      {World::workspace, L"data:text/html,<h1>x</h1>", false, true, true, false},
      {World::workspace, L"view-source:https://work.example/", true, false, true, false},
      {World::workspace, L"ms-settings:privacy", true, false, true, false},
      {World::workspace, L"dervalon://localhost/index.html", true, false, true, false},
      {World::workspace, L"about:blank", false, false, true, false},
      // Mail and telephone links go to their handlers, but only when the user asked.
      {World::workspace, L"mailto:destek@work.example", true, false, true, true},
      {World::workspace, L"tel:+905551112233", true, false, true, true},
      {World::workspace, L"mailto:destek@work.example", false, false, true, false},
      {World::workspace, L"mailto:destek@work.example", true, true, true, false},
      // The vault stays on the private origin and hands nothing to the system.
      {World::vault, L"dervalon://localhost/index.html", true, false, false, false},
      {World::vault, L"dervalon://localhost/", false, false, false, false},
      {World::vault, L"https://work.example/app", true, false, true, false},
      {World::vault, L"dervalon://localhost.evil.example/", true, false, true, false},
      {World::vault, L"mailto:destek@work.example", true, false, true, false},
  };
  for (const auto& c : cases) {
    FakeNavigationStarting args;
    args.uri = c.uri;
    args.user_initiated = c.user_initiated;
    args.redirected = c.redirected;
    std::vector<std::string> opened;
    EXPECT_EQ(on_navigation_starting(&args, c.world, workspace_site,
                                     [&](const std::string& a) { opened.push_back(a); }),
              S_OK);
    const std::string uri = narrow(c.uri);
    SCOPED_TRACE(uri);
    EXPECT_EQ(args.cancel.value_or(false), c.cancelled);
    EXPECT_EQ(opened, c.opened ? std::vector<std::string>{uri} : std::vector<std::string>{});
    EXPECT_EQ(args.references, 1u);
  }
}

TEST(WebView2Navigation, WhatTheProgramStartsItselfStaysInTheWindowButOnlyOnTheWeb) {
  struct Case {
    std::wstring uri;
    bool cancelled;
  };
  for (const auto& c :
       {Case{L"https://login.example/auth", false}, Case{L"https://work.example/", false},
        Case{L"file:///C:/Windows/win.ini", true}}) {
    FakeNavigationStarting args;
    args.uri = c.uri;
    args.user_initiated = true;  // as the runtime reports a Reload() or Navigate()
    int opened = 0;
    (void)on_navigation_starting(
        &args, World::workspace, workspace_site, [&](const std::string&) { ++opened; }, true);
    EXPECT_EQ(args.cancel.value_or(false), c.cancelled) << narrow(c.uri);
    EXPECT_EQ(opened, 0);
  }
}

TEST(WebView2Navigation, ReloadAndHistoryStepsStayInTheWindowButOnlyOnTheWeb) {
  struct Case {
    std::optional<COREWEBVIEW2_NAVIGATION_KIND> kind;  // nothing: an older runtime
    std::wstring uri;
    bool cancelled;
    bool opened;
  };
  for (const auto& c : {
           // F5 or Alt+Left on a sign-in page of another site stays in the window.
           Case{COREWEBVIEW2_NAVIGATION_KIND_RELOAD, L"https://login.example/auth", false, false},
           Case{COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD, L"https://login.example/auth", false,
                false},
           Case{COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD, L"file:///C:/x", true, false},
           // A new document the user asked for still goes to the browser.
           Case{COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, L"https://other.example/", true, true},
           Case{std::nullopt, L"https://other.example/", true, true},
       }) {
    FakeNavigationStarting args;
    args.uri = c.uri;
    args.user_initiated = true;
    args.kind = c.kind;
    int opened = 0;
    (void)on_navigation_starting(&args, World::workspace, workspace_site,
                                 [&](const std::string&) { ++opened; });
    EXPECT_EQ(args.cancel.value_or(false), c.cancelled) << narrow(c.uri);
    EXPECT_EQ(opened, c.opened ? 1 : 0) << narrow(c.uri);
    EXPECT_EQ(args.references, 1u);
  }
}

TEST(WebView2Navigation, AnAddressThatCannotBeReadIsCancelled) {
  FakeNavigationStarting args;
  args.uri_result = E_FAIL;
  args.user_initiated = true;
  int opened = 0;
  (void)on_navigation_starting(&args, World::workspace, workspace_site,
                               [&](const std::string&) { ++opened; });
  EXPECT_EQ(args.cancel, true);
  EXPECT_EQ(opened, 0);
}

struct NewWindowCase {
  World world;
  std::wstring uri;
  bool user_initiated;
  bool opened;
};

TEST(WebView2NewWindow, NoViewIsEverMadeAndOnlyWhatTheUserAskedForOpens) {
  const std::vector<NewWindowCase> cases = {
      // target=_blank on the workspace's own site, or another one: the browser.
      {World::workspace, L"https://work.example/report", true, true},
      {World::workspace, L"https://other.example/", true, true},
      {World::workspace, L"mailto:destek@work.example", true, true},
      // Pop-ups no user asked for go nowhere.
      {World::workspace, L"https://other.example/ad", false, false},
      {World::workspace, L"file:///C:/Windows/win.ini", true, false},
      {World::workspace, L"javascript:alert(1)", true, false},
      {World::workspace, L"dervalon://localhost/", true, false},
      {World::vault, L"https://work.example/", true, false},
      {World::vault, L"dervalon://localhost/index.html", true, false},
  };
  for (const auto& c : cases) {
    FakeNewWindowRequested args;
    args.uri = c.uri;
    args.user_initiated = c.user_initiated;
    std::vector<std::string> opened;
    EXPECT_EQ(
        on_new_window_requested(&args, c.world, [&](const std::string& a) { opened.push_back(a); }),
        S_OK);
    const std::string uri = narrow(c.uri);
    SCOPED_TRACE(uri);
    EXPECT_EQ(args.handled, true);
    EXPECT_FALSE(args.new_window_set);
    EXPECT_EQ(opened, c.opened ? std::vector<std::string>{uri} : std::vector<std::string>{});
  }
}

// The view judges sites by the rule the Linux window uses (site.hpp): scheme and
// registrable domain, so http and https are two sites. Which hosts share a
// registrable domain is the public suffix list's matter, tested with that rule.
TEST(WebView2Navigation, TheWorkspaceSiteIsTheSharedSiteRule) {
  const SameSite same = workspace_site_rule("https://work.example/app/");
  for (const std::string_view yes :
       {"https://work.example/app/", "https://work.example/", "https://WORK.example:8443/x",
        "https://user@work.example/a.js"}) {
    EXPECT_TRUE(same(yes)) << yes;
  }
  for (const std::string_view no :
       {"http://work.example/", "https://other.example/", "https://notwork.example/",
        "https://work.example.evil.test/", "https://evil.test/?https://work.example/",
        "https://work.example@evil.test/", "data:text/html,work.example", ""}) {
    EXPECT_FALSE(same(no)) << no;
  }
  // The window's own address is always at home, even one the rule finds no site in.
  EXPECT_TRUE(workspace_site_rule("http://intranet/")("http://intranet/"));
}

TEST(WebView2Settings, OnlyTheVaultHasWebMessagesAndOnlyTheWorkspaceHasBrowserKeys) {
  FakeSettings workspace;
  ASSERT_EQ(apply_settings(&workspace, World::workspace), S_OK);
  EXPECT_EQ(workspace.web_message, false);
  EXPECT_EQ(workspace.host_objects, false);
  EXPECT_EQ(workspace.script, true);
  EXPECT_EQ(workspace.error_page, false);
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

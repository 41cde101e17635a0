/*
 * Opens the workspace and vault windows on a fake shell and checks what they were created with,
 * what they load and what a second opening does. The workspace address is read from
 * DERVALON_WEB_URL when the window is created, with the address in identity as the fallback. Each
 * opening returns either success or an error text, while shell.windows and shell.log show what
 * reached the shell.
 */
#include "shell/windows.hpp"

#include <gtest/gtest.h>

#include "dervalon/identity.hpp"
#include "support/environment.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dirs.hpp"

namespace dervalon::shell {
namespace {

// Sets DERVALON_WEB_URL (or unsets it) for one test.
class WebUrl {
 public:
  // A null value unsets the variable, which is not the same as "": unset falls back to the
  // built-in address, while an empty value is parsed and rejected.
  explicit WebUrl(const char* value) {
    if (value) {
      test::set_environment("DERVALON_WEB_URL", value);
    } else {
      test::unset_environment("DERVALON_WEB_URL");
    }
  }
  // An earlier value is not put back. This also clears a value that a test set directly while the
  // object was alive.
  ~WebUrl() { test::unset_environment("DERVALON_WEB_URL"); }
};

class Windows : public ::testing::Test {
 protected:
  test::TempDirs dirs;
  test::FakeShell shell;
};

TEST_F(Windows, WorkspaceAddressComesFromTheEnvironmentAtCreation) {
  struct Case {
    const char* value;
    std::string result;  // the address loaded, or the error text
  };
  const Case cases[] = {
      {nullptr, std::string(identity::workspace_url) + "/"},
      {"http://127.0.0.1:8080/app?x=1#y", "http://127.0.0.1:8080/app?x=1#y"},
      {"HTTPS://Example.COM:443/a/../b", "https://example.com/b"},
      {"\xFF\xFE", std::string(identity::workspace_url) + "/"},  // not UTF-8: as if unset
      {"", "Çalışma alanı adresi geçersiz: relative URL without a base"},
      {"workspace.kelo.app", "Çalışma alanı adresi geçersiz: relative URL without a base"},
      {"https://exa mple.com/", "Çalışma alanı adresi geçersiz: invalid domain character"},
      {"https://a.com:99999/", "Çalışma alanı adresi geçersiz: invalid port number"},
  };
  for (const Case& c : cases) {
    // With the previous case's window still there, the call would show that window again and not
    // read the new value.
    shell.windows.clear();
    const WebUrl env(c.value);
    const auto opened = open_workspace_window(shell);
    if (opened) {
      ASSERT_TRUE(shell.has_window("main"));
      EXPECT_EQ(shell.windows["main"].content.target, c.result);
    } else {
      EXPECT_EQ(opened.error(), c.result);
      EXPECT_FALSE(shell.has_window("main"));
    }
  }
}

TEST_F(Windows, CreatesWithTheirTitlesAndSizes) {
  const WebUrl env("https://workspace.example/");
  ASSERT_TRUE(open_workspace_window(shell));
  ASSERT_TRUE(open_vault_window(shell));
  const auto& main = shell.windows["main"];
  EXPECT_EQ(main.title, "DERVALON");
  EXPECT_EQ(std::tie(main.width, main.height, main.min_width, main.min_height),
            std::make_tuple(1440, 900, 980, 680));
  EXPECT_EQ(main.content.kind, PageContent::Kind::remote_address);
  const auto& vault = shell.windows["vault"];
  EXPECT_EQ(vault.title, "DERVALON • Yerel Kasa");
  EXPECT_EQ(std::tie(vault.width, vault.height, vault.min_width, vault.min_height),
            std::make_tuple(1180, 760, 860, 600));
  EXPECT_EQ(vault.content.kind, PageContent::Kind::builtin_page);
  EXPECT_EQ(vault.content.target, "index.html");
  EXPECT_TRUE(main.resizable && vault.resizable);
}

TEST_F(Windows, ExistingWindowsAreShownRestoredAndFocusedWithoutRereadingTheAddress) {
  const WebUrl env("https://workspace.example/");
  ASSERT_TRUE(open_workspace_window(shell));
  ASSERT_TRUE(open_vault_window(shell));
  // Drops what the two creations logged, so that the comparison below covers the second opening
  // alone.
  shell.log.clear();
  test::set_environment("DERVALON_WEB_URL", "");  // would fail if it were read again
  shell.fail_window_ops = true;                   // failures of the three steps are ignored
  EXPECT_TRUE(open_workspace_window(shell));
  EXPECT_TRUE(open_vault_window(shell));
  EXPECT_EQ(shell.log, (std::vector<std::string>{"show main", "restore main", "focus main",
                                                 "show vault", "restore vault", "focus vault"}));
  // Clearing the windows as well is what makes the call try to create one; with vault still
  // present it would be shown again and the call would succeed.
  shell.fail_create = true;
  shell.windows.clear();
  EXPECT_EQ(open_vault_window(shell).error(), "cannot create");
}

}  // namespace
}  // namespace dervalon::shell

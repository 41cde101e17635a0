// The permission rules for page calls and the classification of pages as local or remote.
#include "shell/pages/permissions.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace pages = dervalon::shell::pages;
using pages::PageKind;

// Names that must be classified as host commands, not as shell operations. They are allowed or
// refused by page kind alone.
constexpr std::array<std::string_view, 7> host_commands = {
    "vault_list",      "vault_import_file", "vault_export_file",     "vault_delete",
    "local_ai_status", "open_vault_window", "open_workspace_window",
};

// Names that must convert to a shell operation and back unchanged.
constexpr std::array<std::string_view, 5> shell_operations = {
    "dialog.open", "dialog.confirm", "window.hide", "opener.open_url", "command.cancel",
};

// Both parts of a caller's identity matter: shell operations depend on the window as well as on
// the page kind, so each combination is named below.
struct Caller {
  PageKind page;
  std::string_view window;
  std::string_view label;  // for messages
};

constexpr Caller vault_page{PageKind::local, "vault", "local page in the vault window"};
constexpr Caller workspace_local{PageKind::local, "main", "local page in the workspace window"};
constexpr Caller workspace_remote{PageKind::remote, "main", "remote page in the workspace window"};
constexpr Caller vault_remote{PageKind::remote, "vault", "remote page in the vault window"};

// Follows the path of a real call: the name and address become a PageCall, which decide() judges
// for the caller. The address may be left out for names that do not need one.
void expect_allowed(const Caller& caller, std::string_view name, std::string_view address = {}) {
  const auto result =
      pages::decide(caller.page, caller.window, pages::page_call_from_name(name, address));
  EXPECT_TRUE(result.has_value()) << caller.label << " calling " << name << " " << address << ": "
                                  << result.error();
}

// The text must be the same whether the page kind, the window or the address caused the refusal,
// so the caller learns only the command's name.
void expect_refused(const Caller& caller, std::string_view name, std::string_view address = {}) {
  const auto result =
      pages::decide(caller.page, caller.window, pages::page_call_from_name(name, address));
  // Fatal because error() may not be read from a result that holds a value. It leaves only this
  // helper; the calling test goes on with its next check.
  ASSERT_FALSE(result.has_value()) << caller.label << " calling " << name << " " << address;
  EXPECT_EQ(result.error(), "Command " + std::string(name) + " not allowed by ACL");
}

// The window plays no part here: a remote page is refused even in the vault window, and a local
// page is accepted in both.
TEST(Permissions, HostCommandsRunFromLocalPagesOnly) {
  for (const std::string_view command : host_commands) {
    expect_allowed(vault_page, command);
    expect_allowed(workspace_local, command);
    expect_refused(workspace_remote, command);
    expect_refused(vault_remote, command);
  }
}

// A name that is neither a host command nor a shell operation goes to the dispatcher from a
// local page (which answers "Command x not found") and is refused for a remote page.
TEST(Permissions, UnknownNamesPassFromLocalPagesAndAreRefusedForRemotePages) {
  // dialog.save and dialog.message are not offered by this shell: unknown names too.
  for (const std::string_view name :
       {"x", "vault_list2", "dialog.ask", "window.minimize", "dialog.save", "dialog.message", ""}) {
    // Allowed means only that decide() lets the name through, the empty name included.
    // "vault_list2" shows that a known command's name is matched whole, not as a prefix.
    expect_allowed(vault_page, name);
    expect_allowed(workspace_local, name);
    expect_refused(workspace_remote, name);
    expect_refused(vault_remote, name);
  }
  // A host command from a local page does not depend on the window.
  expect_allowed({PageKind::local, "other", "local page in an unknown window"}, "vault_list");
}

// Every shell operation for every caller, as the rules grant them. The opener is checked
// with an https address here and with other addresses below.
TEST(Permissions, ShellOperationsFollowTheTable) {
  // Has columns for two callers only, because the other three are refused in every row.
  struct Row {
    std::string_view operation;
    bool vault_page;
    bool workspace_local;
  };
  // window.show, window.close, window.set_size and window.set_position are refused even for local
  // pages, while an unknown name such as "window.minimize" passes from them. These four must
  // therefore stay recognised names with no grant; dropping one from the rules would turn its
  // refusal into a pass.
  constexpr std::array<Row, 8> table = {{
      {"dialog.open", true, true},
      {"dialog.confirm", true, true},
      {"window.hide", true, false},
      {"window.show", false, false},
      {"window.close", false, false},
      {"window.set_size", false, false},
      {"window.set_position", false, false},
      {"opener.open_url", false, true},
  }};
  // Belongs to neither known window. Such a page may still run host commands, but gets no shell
  // operation.
  const Caller other_window{PageKind::local, "other", "local page in an unknown window"};
  for (const Row& row : table) {
    // An address the opener accepts, given to every row, so that a refused opener.open_url can be
    // put down to the caller and not to the address.
    constexpr std::string_view address = "https://example.org/";
    if (row.vault_page) {
      expect_allowed(vault_page, row.operation, address);
    } else {
      expect_refused(vault_page, row.operation, address);
    }
    if (row.workspace_local) {
      expect_allowed(workspace_local, row.operation, address);
    } else {
      expect_refused(workspace_local, row.operation, address);
    }
    expect_refused(workspace_remote, row.operation, address);
    expect_refused(vault_remote, row.operation, address);
    expect_refused(other_window, row.operation, address);
  }
}

TEST(Permissions, OpenerAdmitsOnlyWebMailAndTelephoneAddresses) {
  struct Case {
    std::string_view address;
    bool allowed;
  };
  constexpr std::array<Case, 13> cases = {{
      {"https://example.org/a?b#c", true},
      {"http://127.0.0.1:8080/", true},
      {"mailto:destek@example.org", true},
      {"tel:+905551112233", true},
      {"", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"dervalon://localhost/index.html", false},
      {"ftp://example.org/", false},
      {"https:example.org", false},
      {"HTTPS://example.org/", false},
      {" https://example.org/", false},
      {"data:text/html,x", false},
  }};
  for (const Case& c : cases) {
    // Checks the address rule alone, then the same rule through decide() from the one caller that
    // holds the opener grant, so the two cannot drift apart.
    EXPECT_EQ(pages::opener_address_allowed(c.address), c.allowed) << c.address;
    if (c.allowed) {
      expect_allowed(workspace_local, "opener.open_url", c.address);
    } else {
      expect_refused(workspace_local, "opener.open_url", c.address);
    }
    // Link interception asks for the opener from the remote workspace page too: refused.
    expect_refused(workspace_remote, "opener.open_url", c.address);
  }
}

// A name must survive the trip to a PageCall and back, because the refusal text and the
// dispatcher's answer both show it to the page.
TEST(Permissions, CallNamesMapToOperationsAndBack) {
  std::set<pages::ShellOperation> seen;
  for (const std::string_view name : shell_operations) {
    const auto operation = pages::shell_operation_from_name(name);
    ASSERT_TRUE(operation.has_value()) << name;
    EXPECT_EQ(pages::shell_operation_name(*operation), name);
    // insert() reports false for a value already in the set, which would mean that two names map
    // to one operation.
    EXPECT_TRUE(seen.insert(*operation).second) << name;
    // The address is passed for operations that have no use for one too, and must be kept in the
    // call unchanged.
    const pages::PageCall call = pages::page_call_from_name(name, "tel:1");
    ASSERT_TRUE(std::holds_alternative<pages::ShellOperationCall>(call)) << name;
    EXPECT_EQ(std::get<pages::ShellOperationCall>(call).address, "tel:1");
    EXPECT_EQ(pages::page_call_name(call), name);
  }
  for (const std::string_view name : host_commands) {
    EXPECT_FALSE(pages::shell_operation_from_name(name).has_value()) << name;
    const pages::PageCall call = pages::page_call_from_name(name);
    // Fixes which alternative is chosen: a known command is a host command call, and its name is
    // not converted to an operation.
    ASSERT_TRUE(std::holds_alternative<pages::HostCommandCall>(call)) << name;
    EXPECT_EQ(pages::page_call_name(call), name);
  }
  EXPECT_EQ(pages::not_allowed_text("window.close"), "Command window.close not allowed by ACL");
}

TEST(PageOrigin, OnlyThePrivateOriginIsLocal) {
  struct Case {
    std::string_view uri;
    bool local;
  };
  constexpr std::array<Case, 24> cases = {{
      {"dervalon://localhost/", true},
      {"dervalon://localhost/index.html", true},
      {"dervalon://localhost/kasa/belgeler?x=1#y", true},
      {"dervalon://localhost", true},
      {"dervalon://localhost?x", true},
      {"dervalon://localhost#x", true},
      {"DERVALON://LocalHost/index.html", true},
      {"https://workspace.kelo.app/", false},
      {"http://127.0.0.1:8080/", false},
      {"https://localhost/", false},
      {"http://localhost/", false},
      {"dervalon://localhost:80/", false},
      {"dervalon://localhost./", false},
      {"dervalon://localhost.example.org/", false},
      {"dervalon://user@localhost/", false},
      {"dervalon://localhost@example.org/", false},
      {"dervalon://example.org/", false},
      {"dervalon:///index.html", false},
      {"dervalon:localhost/index.html", false},
      {"x-dervalon://localhost/", false},
      {"https://example.org/?u=dervalon://localhost/", false},
      {"about:blank", false},
      {"file:///index.html", false},
      {"", false},
  }};
  for (const Case& c : cases) {
    EXPECT_EQ(pages::is_local_page_uri(c.uri), c.local) << c.uri;
  }
  // Ties the exported constant to the classifier, so that changing one without the other fails.
  EXPECT_TRUE(pages::is_local_page_uri(std::string(pages::page_origin) + "/index.html"));
}

}  // namespace

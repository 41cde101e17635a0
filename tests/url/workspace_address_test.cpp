// The workspace address rule: DERVALON_WEB_URL when set and valid UTF-8, else the
// built-in address; the result parsed, with the user-facing failure text.
#include "url/workspace_address.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "dervalon/identity.hpp"
#include "support/environment.hpp"

namespace {

constexpr std::string_view prefix =
    "\xC3\x87"
    "al\xC4\xB1\xC5\x9F"
    "ma alan\xC4\xB1 adresi ge\xC3\xA7"
    "ersiz: ";

struct AddressCase {
  std::optional<std::string> env_value;
  std::string_view built_in;
  // The href on success, or the whole failure text.
  std::string_view href;
  std::string_view failure;
};

class WorkspaceAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(WorkspaceAddress, ChoosesAndParses) {
  const AddressCase& expected = GetParam();
  const auto url = dervalon::url::workspace_address(expected.env_value, expected.built_in);
  if (expected.failure.empty()) {
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->href(), expected.href);
  } else {
    ASSERT_FALSE(url.has_value()) << "parsed as " << url->href();
    EXPECT_EQ(url.error(), expected.failure);
  }
}

const std::string relative_failure = std::string(prefix) + "relative URL without a base";
const std::string port_failure = std::string(prefix) + "invalid port number";
const std::string idn_failure = std::string(prefix) + "invalid international domain name";

INSTANTIATE_TEST_SUITE_P(
    Rule, WorkspaceAddress,
    testing::Values(
        // Unset: the built-in address.
        AddressCase{std::nullopt, "https://built.in.example", "https://built.in.example/", ""},
        // Set and valid: used as the parser normalises it.
        AddressCase{"HTTP://LOCALHOST:5173/app/../ws", "https://built.in.example",
                    "http://localhost:5173/ws", ""},
        AddressCase{"  https://x.example/\t ", "https://built.in.example", "https://x.example/",
                    ""},
        // An empty value counts as set and fails.
        AddressCase{"", "https://built.in.example", "", relative_failure},
        // A bare host name has no scheme.
        AddressCase{"workspace.kelo.app", "https://built.in.example", "", relative_failure},
        AddressCase{"https://x.example:70000", "https://built.in.example", "", port_failure},
        // An all-ASCII host whose "xn--" label is not valid Punycode.
        AddressCase{"https://xn--/", "https://built.in.example", "", idn_failure},
        // Not valid UTF-8: treated as unset, so the built-in address is used (and its own
        // failure is reported when it does not parse).
        AddressCase{"https://x.example/\xFF", "https://built.in.example",
                    "https://built.in.example/", ""},
        AddressCase{"\xC3", "not an address", "", relative_failure}));

TEST(WorkspaceAddress, BuiltInAddressOfThisBuild) {
  const auto url = dervalon::url::workspace_address(std::nullopt);
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->href(), std::string(dervalon::identity::workspace_url) + "/");
}

// Reads the variable each time it is called.
TEST(WorkspaceAddress, ReadsTheEnvironmentEachTime) {
  ASSERT_TRUE(dervalon::test::set_environment("DERVALON_WEB_URL", "http://127.0.0.1:8123/page"));
  auto url = dervalon::url::workspace_address_from_environment();
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->href(), "http://127.0.0.1:8123/page");

  ASSERT_TRUE(dervalon::test::set_environment("DERVALON_WEB_URL", ""));
  url = dervalon::url::workspace_address_from_environment();
  ASSERT_FALSE(url.has_value());
  EXPECT_EQ(url.error(), relative_failure);

  ASSERT_TRUE(dervalon::test::unset_environment("DERVALON_WEB_URL"));
  url = dervalon::url::workspace_address_from_environment();
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->href(), std::string(dervalon::identity::workspace_url) + "/");
}

}  // namespace

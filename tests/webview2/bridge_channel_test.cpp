// The vault view's web-message channel: which messages reach the page bridge,
// and how replies and events go back.
#include "shell/platform/webview2/bridge_channel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/page_bridge.hpp"
#include "webview2/fakes.hpp"

namespace dervalon::shell::webview2 {
namespace {

using testing::FakeWebMessage;

constexpr std::size_t max_units = max_page_message_bytes + 16;

struct MessageCase {
  std::string name;
  std::wstring source;
  std::optional<std::wstring> text;
  bool accepted;
};

TEST(WebView2BridgeChannel, OnlyStringsFromThePrivateOriginWithACallNumberWithinTheLimitPass) {
  const std::wstring call = L"KEY\n{\"name\":\"vault_list\",\"args\":{}}";
  const std::vector<MessageCase> cases = {
      {"private origin", L"dervalon://localhost/index.html", L"12\n" + call, true},
      {"bare private origin", L"dervalon://localhost/", L"1\n" + call, true},
      {"remote page", L"https://work.example/", L"1\n" + call, false},
      {"look-alike host", L"dervalon://localhost.evil.example/", L"1\n" + call, false},
      {"private scheme with a port", L"dervalon://localhost:8080/", L"1\n" + call, false},
      {"about:blank", L"about:blank", L"1\n" + call, false},
      {"not a string", L"dervalon://localhost/", std::nullopt, false},
      {"no call number", L"dervalon://localhost/", call, false},
      {"empty call number", L"dervalon://localhost/", L"\n" + call, false},
      {"call number not a number", L"dervalon://localhost/", L"1a\n" + call, false},
      {"call number too long", L"dervalon://localhost/", L"1234567890123456\n" + call, false},
      {"longest call number", L"dervalon://localhost/", L"123456789012345\n" + call, true},
      {"at the size limit", L"dervalon://localhost/", L"1\n" + std::wstring(max_units - 2, L'x'),
       true},
      {"one over the size limit", L"dervalon://localhost/",
       L"1\n" + std::wstring(max_units - 1, L'x'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWebMessage args;
    args.source = c.source;
    args.text = c.text;
    const auto message = read_page_message(&args);
    EXPECT_EQ(message.has_value(), c.accepted);
    EXPECT_EQ(args.references, 1u);
  }
}

TEST(WebView2BridgeChannel, TheCallReachesTheBridgeWithoutItsNumberAndTheReplyCarriesIt) {
  FakeWebMessage args;
  args.source = L"dervalon://localhost/index.html";
  args.text = L"42\nKEY\n{\"name\":\"vault_list\",\"args\":{\"ş\":\"ğ\"}}";
  const auto message = read_page_message(&args);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->id, "42");
  EXPECT_EQ(message->call, "KEY\n{\"name\":\"vault_list\",\"args\":{\"ş\":\"ğ\"}}");

  std::string seen;
  std::vector<std::string> posted;
  deliver(
      *message,
      [&](std::string_view call, commands::ReplyChannel reply) {
        seen = call;
        reply({false, "\"Command x not allowed by ACL\""});
        return true;
      },
      [&](const std::string& text) { posted.push_back(text); });
  EXPECT_EQ(seen, message->call);
  EXPECT_EQ(posted, std::vector<std::string>{"reply\n42\n0\"Command x not allowed by ACL\""});
}

TEST(WebView2BridgeChannel, ACallTheBridgeIgnoresGetsNoReply) {
  std::vector<std::string> posted;
  deliver(
      PageMessage{.id = "1", .call = "WRONG\n{}"},
      [](std::string_view, commands::ReplyChannel) { return false; },
      [&](const std::string& text) { posted.push_back(text); });
  EXPECT_TRUE(posted.empty());
}

TEST(WebView2BridgeChannel, EventsGoToThePageAsOneMessage) {
  EXPECT_EQ(page_event_message("dervalon-progress", "{\"done\":1}"),
            "event\ndervalon-progress\n{\"done\":1}");
}

}  // namespace
}  // namespace dervalon::shell::webview2

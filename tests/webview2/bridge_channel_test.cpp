// The vault view's web-message channel: which messages reach the page bridge,
// and how replies and events go back.
#include "shell/platform/webview2/bridge_channel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "shell/page_bridge.hpp"
#include "shell/windows.hpp"
#include "support/fake_shell.hpp"
#include "webview2/fakes.hpp"

namespace dervalon::shell::webview2 {
namespace {

using testing::FakeWebMessage;

// Takes web messages through the channel in two steps: read_page_message splits "{number}\n{call}"
// into an id and a call or refuses the message, then deliver hands the call to a handler and posts
// its answer under the same id. The first tests put a lambda in the bridge's place; the
// ChannelToBridge tests put the real PageBridge there, so the key and the command permissions
// count as well. The 16 units this constant adds to the byte limit make room for the longest call
// number, 15 digits, and its line feed.
constexpr std::size_t max_units = max_page_message_bytes + 16;

// One message and whether read_page_message should take it. An empty `text` stands for a message
// that is not a string, which the fake then reports to the reader.
struct MessageCase {
  std::string name;
  std::wstring source;
  std::optional<std::wstring> text;
  bool accepted;
};

TEST(WebView2BridgeChannel, OnlyStringsFromThePrivateOriginWithACallNumberWithinTheLimitPass) {
  const std::wstring call = L"KEY\n{\"name\":\"vault_list\",\"args\":{}}";
  // The cases come in pairs around a boundary: 15 digits pass and 16 do not; "1\n" plus max_units
  // - 2 letters is exactly max_units and passes, and one letter more is refused. The key and the
  // JSON are not looked at here, as the run of x letters passes, so a wrong key has to be stopped
  // further on by the bridge.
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
    // A fresh fake for each case, so that the reference count checked below belongs to this one
    // read.
    FakeWebMessage args;
    args.source = c.source;
    args.text = c.text;
    const auto message = read_page_message(&args);
    EXPECT_EQ(message.has_value(), c.accepted);
    // Back at the count the fake starts with, on refusal as well as on success: an early return in
    // the reader must still release what it took.
    EXPECT_EQ(args.references, 1u);
  }
}

TEST(WebView2BridgeChannel, TheCallReachesTheBridgeWithoutItsNumberAndTheReplyCarriesIt) {
  FakeWebMessage args;
  args.source = L"dervalon://localhost/index.html";
  // Only the first line feed ends the number; the one after KEY belongs to the call. The Turkish
  // letters show that the UTF-16 text arrives as UTF-8.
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
        // The reply's flag becomes one digit straight before the body, with no line feed between:
        // false gives "0" and then the JSON text, true gives "1".
        reply({false, "\"Command x not allowed by ACL\""});
        return true;
      },
      [&](const std::string& text) { posted.push_back(text); });
  EXPECT_EQ(seen, message->call);
  EXPECT_EQ(posted, std::vector<std::string>{"reply\n42\n0\"Command x not allowed by ACL\""});
}

// A handler that returns false has not taken the call. Nothing is posted then, not even an error,
// so the page cannot tell a wrong key from silence.
TEST(WebView2BridgeChannel, ACallTheBridgeIgnoresGetsNoReply) {
  std::vector<std::string> posted;
  deliver(
      PageMessage{.id = "1", .call = "WRONG\n{}"},
      [](std::string_view, commands::ReplyChannel) { return false; },
      [&](const std::string& text) { posted.push_back(text); });
  EXPECT_TRUE(posted.empty());
}

// No local AI service is asked in these tests.
class NoProbe final : public commands::LocalAiProbe {
 public:
  local_ai::LocalAiStatus status() override { return {false, "", std::nullopt, std::nullopt}; }
};

// The calls of these tests reach no folder.
class NoDirs final : public vault::AppDirs {
 public:
  // Fails with an error instead of giving a path, so a command that did ask for a folder would
  // fail and not touch the user's real data.
  std::expected<std::filesystem::path, std::string> data_dir() const override {
    return std::unexpected(std::string("no folders in this test"));
  }
  std::expected<std::filesystem::path, std::string> runtime_dir() const override {
    return std::unexpected(std::string("no folders in this test"));
  }
};

// The channel in front of the program's real page bridge: the key decides, and
// the reply comes back tagged with the call number.
class ChannelToBridge : public ::testing::Test {
 protected:
  // The bridge below is built with this key, and a call must carry the same text on its first line
  // to be carried out.
  static constexpr const char* key = "00112233445566778899aabbccddeeff";

  // Posts `text` as the vault page would; returns what went back to the page.
  std::vector<std::string> page_posts(const std::wstring& text) {
    FakeWebMessage args;
    args.source = L"dervalon://localhost/index.html";
    args.text = text;
    std::vector<std::string> posted;
    if (const auto message = read_page_message(&args)) {
      deliver(
          *message,
          [this](std::string_view call, commands::ReplyChannel reply) {
            // The context names the vault window and a local page; the permission check of a
            // command and the "hide vault" entry in the shell's log depend on it.
            return bridge.handle(call, {.window_label = "vault", .page = pages::PageKind::local},
                                 std::move(reply));
          },
          [&](const std::string& t) { posted.push_back(t); });
    }
    return posted;
  }

  // The order of these members matters: members are built from top to bottom, and `windows`, `app`
  // and `bridge` are given the ones above them.
  NoDirs dirs;
  test::FakeShell shell;
  ShellWindowCommands windows{shell};
  NoProbe probe;
  commands::AppHandle app{dirs, windows, probe};
  PageBridge bridge{shell, app, key};
};

TEST_F(ChannelToBridge, OnlyACallWithThisRunsKeyIsCarriedOut) {
  const std::wstring call = LR"({"name":"window.hide","args":{}})";
  // The key with its first character changed from 0 to f, so it has the right length and differs
  // in one place. The next line sends an empty key. Neither gets a reply or reaches the shell.
  EXPECT_TRUE(page_posts(L"3\n" + widen("f" + std::string(key).substr(1)) + L"\n" + call).empty());
  EXPECT_TRUE(page_posts(L"3\n\n" + call).empty());
  EXPECT_TRUE(shell.log.empty());

  EXPECT_EQ(page_posts(L"4\n" + widen(key) + L"\n" + call),
            std::vector<std::string>{"reply\n4\n1null"});
  EXPECT_EQ(shell.log, std::vector<std::string>{"hide vault"});
  // With the right key a command that is not permitted does get an answer, flag 0 and the reason,
  // unlike a call with a wrong key. The log was checked just before, and holds the hide alone.
  EXPECT_EQ(page_posts(L"5\n" + widen(key) + L"\n" + LR"({"name":"window.close","args":{}})"),
            std::vector<std::string>{"reply\n5\n0\"Command window.close not allowed by ACL\""});
}

TEST_F(ChannelToBridge, ACallIsTakenUpToTheLimitInUtf8Bytes) {
  // "{key}\n{call}" of `bytes` in UTF-8, filled with Turkish letters of two
  // bytes and one UTF-16 unit each.
  const std::string head = R"({"name":"window.hide","args":{"pad":")";
  const std::string tail = R"("}})";
  // Builds a message of exactly `bytes` bytes. The fixed parts take 73: key 32, line feed 1, head
  // 37, tail 3. For 100 bytes the room is 27: two rounds of six letters take 24 and three x
  // letters fill the rest. `bytes` must be at least 73, since the room is unsigned and would wrap.
  const auto message_of = [&](std::size_t bytes) {
    std::size_t room = bytes - std::string_view(key).size() - 1 - head.size() - tail.size();
    std::string pad;
    for (; room >= 12; room -= 12) pad += "ğüşıöç";
    return std::string(key) + "\n" + head + pad + std::string(room, 'x') + tail;
  };
  const std::string at_limit = message_of(max_page_message_bytes);
  ASSERT_EQ(at_limit.size(), max_page_message_bytes);
  // The "6\n" in front does not count towards the limit, which holds for the key and the call
  // together.
  EXPECT_EQ(page_posts(L"6\n" + widen(at_limit)), std::vector<std::string>{"reply\n6\n1null"});
  // One byte over, though a count of UTF-16 units would let it through.
  const std::wstring over = widen(message_of(max_page_message_bytes + 1));
  // Makes sure that the refusal below comes from the byte count: in UTF-16 units this message is
  // well within what the reader takes.
  EXPECT_LT(over.size(), max_page_message_bytes);
  EXPECT_TRUE(page_posts(L"7\n" + over).empty());
  // Still one entry, from the message at the limit; the longer one was not carried out.
  EXPECT_EQ(shell.log, std::vector<std::string>{"hide vault"});
}

// Events share the channel with replies, so the first line, "event" or "reply", tells the page
// which one it has; the name and the JSON follow on their own lines.
TEST(WebView2BridgeChannel, EventsGoToThePageAsOneMessage) {
  EXPECT_EQ(page_event_message("dervalon-progress", "{\"done\":1}"),
            "event\ndervalon-progress\n{\"done\":1}");
}

}  // namespace
}  // namespace dervalon::shell::webview2

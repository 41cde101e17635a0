/*
 * Drives the page bridge with a fake shell and temporary directories, from the raw message a page
 * posts to the reply it gets back. A message passes the key and form checks first, then the check
 * of what the page may call, and only then reaches a command, a dialog or a window. Replies arrive
 * through the shell's posted work, so a test has to keep running that work while it waits.
 * Refusals are checked twice: by the reply, and by the absence of traces in the vault directory,
 * the probe and the shell's records.
 */
#include "shell/page_bridge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "shell/bridge_relay.hpp"
#include "shell/windows.hpp"
#include "support/environment.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dirs.hpp"

namespace dervalon::shell {
namespace {

// Messages must start with exactly this text and a line break; the tests below also try it one
// character longer and one shorter.
constexpr const char* key = "0123456789abcdef";
constexpr pages::PageKind local = pages::PageKind::local;
constexpr pages::PageKind remote = pages::PageKind::remote;

// Counts how often the status command gets through, so a test can show that a refused message
// never ran it.
class CountingProbe final : public commands::LocalAiProbe {
 public:
  local_ai::LocalAiStatus status() override {
    ++calls;
    return {true, "http://x", std::nullopt, std::nullopt};
  }
  int calls = 0;
};

// Holds one bridge with all it depends on, built anew for each test, so that records and the vault
// start empty.
class Bridge : public ::testing::Test {
 protected:
  // Posts a call as the page-side script does and runs what the bridge posts to
  // the UI thread until the reply comes; nullopt when it got no reply.
  std::optional<commands::Reply> post(const std::string& message, const std::string& label,
                                      pages::PageKind page) {
    std::optional<commands::Reply> reply;
    int answers = 0;
    // handle says whether it accepted the message. The callback refers to locals of this function,
    // so the loop below has to see the reply before returning.
    const bool taken = bridge.handle(message, {label, page}, [&](commands::Reply r) {
      ++answers;
      reply = std::move(r);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A message that was not taken skips the wait. Otherwise the loop gives up after 30 seconds,
    // and the check below then fails instead of the test hanging.
    while (taken && answers == 0 && std::chrono::steady_clock::now() < deadline) {
      // The pause, taken only when nothing was posted, gives the thread doing the work time to
      // finish.
      if (shell.run_posted() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A refused message must stay unanswered, and an accepted one must have exactly one answer by
    // now.
    EXPECT_EQ(answers, taken ? 1 : 0);
    return reply;
  }
  // A call as the page-side script sends it: the key, a line break, the call.
  std::optional<commands::Reply> call(const std::string& name, const std::string& args,
                                      const std::string& label, pages::PageKind page = local) {
    // Name and args are pasted in unescaped, so args has to be valid JSON already.
    return post(std::string(key) + "\n" + R"({"name":")" + name + R"(","args":)" + args + "}",
                label, page);
  }

  // A valid call of `name`, padded with an unread argument to `size` bytes.
  static std::string padded_call(const std::string& name, std::size_t size) {
    // For local_ai_status the head is 58 bytes and the tail 3, leaving size - 61 bytes of padding.
    // A size below head plus tail would wrap around, as the subtraction is unsigned.
    const std::string head =
        std::string(key) + "\n" + R"({"name":")" + name + R"(","args":{"pad":")";
    const std::string tail = "\"}}";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  }

  // The order matters: members are built from top to bottom and destroyed in reverse, so the
  // bridge, which uses the shell and the app, is built last and goes first.
  test::TempDirs dirs;
  test::FakeShell shell;
  ShellWindowCommands windows{shell};
  CountingProbe probe;
  commands::AppHandle app{dirs, windows, probe};
  PageBridge bridge{shell, app, key};
};

TEST_F(Bridge, IgnoresCallsWithoutTheKeyOrOfTheWrongForm) {
  const std::string call = R"({"name":"vault_delete","args":{"id":"x"}})";
  const std::string good_key = std::string(key) + "\n";
  // The first seven spoil the key: missing, empty, wrong, too long, too short, without its line
  // break, or placed inside the JSON. The others carry the right key and fail on the body.
  const std::string messages[] = {
      call,
      "\n" + call,
      "wrong\n" + call,
      std::string(key) + "0\n" + call,
      std::string(key).substr(1) + "\n" + call,
      std::string(key) + call,
      R"({"key":"0123456789abcdef","name":"vault_delete","args":{"id":"x"}})",
      good_key + "not json",
      good_key + R"(["vault_list"])",
      good_key + R"({"args":{}})",
      good_key + R"({"name":5})",
      // Nesting far deeper than any stack allows for a recursive parser.
      good_key + std::string(200'000, '['),
      // One byte over the limit, although the key is right and the call is valid.
      padded_call("local_ai_status", max_page_message_bytes + 1),
  };
  for (const auto& message : messages) {
    // The message is cut to 80 bytes for the failure output, since some are very long.
    EXPECT_EQ(post(message, "vault", local), std::nullopt) << message.substr(0, 80);
  }
  EXPECT_FALSE(std::filesystem::exists(dirs.vault()));
  EXPECT_EQ(probe.calls, 0);

  // The limit itself still passes.
  const std::string at_limit = padded_call("local_ai_status", max_page_message_bytes);
  // Confirms the padding arithmetic first, so that the next check really tests the limit and not a
  // size near it.
  ASSERT_EQ(at_limit.size(), max_page_message_bytes);
  EXPECT_NE(post(at_limit, "vault", local), std::nullopt);
  EXPECT_EQ(probe.calls, 1);
}

TEST_F(Bridge, RemotePagesMayCallNothing) {
  // Mixes real commands, an unknown name and the dialog, window and opener calls. All get the same
  // refusal, so a remote page cannot tell from it which commands exist.
  const std::pair<std::string, std::string> calls[] = {
      {"vault_list", "{}"},
      {"vault_delete", R"({"id":"x"})"},
      {"local_ai_status", "{}"},
      {"open_vault_window", "{}"},
      {"open_workspace_window", "{}"},
      {"no_such_command", "{}"},
      {"dialog.open", "{}"},
      {"dialog.confirm", R"({"message":"?"})"},
      {"window.hide", "{}"},
      {"window.close", "{}"},
      {"opener.open_url", R"({"url":"https://example.com/"})"},
  };
  // The kind of page decides, not the window: a remote page is refused under the vault label as
  // well.
  for (const std::string label : {"main", "vault"}) {
    for (const auto& [name, args] : calls) {
      const auto reply = call(name, args, label, remote);
      ASSERT_TRUE(reply) << name;
      EXPECT_EQ(*reply, (commands::Reply{false, "\"Command " + name + " not allowed by ACL\""}))
          << name << " in " << label;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dirs.vault()));
  EXPECT_EQ(probe.calls, 0);
  EXPECT_TRUE(shell.log.empty());
  EXPECT_TRUE(shell.scripted.calls.empty());
}

TEST_F(Bridge, TheVaultPageReachesCommandsAndItsDialogs) {
  EXPECT_EQ(call("vault_list", "{}", "vault"), (commands::Reply{true, "[]"}));
  EXPECT_EQ(call("local_ai_status", "{}", "vault")->success, true);
  EXPECT_EQ(probe.calls, 1);
  // Names are case-sensitive. A local page is told that a command does not exist, where a remote
  // one would read "not allowed by ACL".
  EXPECT_EQ(call("Vault_list", "{}", "vault"),
            (commands::Reply{false, "\"Command Vault_list not found\""}));
  EXPECT_EQ(call("vault_delete", "{}", "vault")->json,
            "\"invalid args `id` for command `vault_delete`: command vault_delete missing "
            "required key id\"");

  shell.scripted.next_path = "/home/ş/belge.pdf";
  EXPECT_EQ(call("dialog.open", "{}", "vault"), (commands::Reply{true, "\"/home/ş/belge.pdf\""}));
  // With no path to return, the dialog call still succeeds and its value is null.
  shell.scripted.next_path.reset();
  EXPECT_EQ(call("dialog.open", R"({"directory":true})", "vault"), (commands::Reply{true, "null"}));
  shell.scripted.next_answer = true;
  EXPECT_EQ(call("dialog.confirm", R"({"message":"Silinsin mi?"})", "vault"),
            (commands::Reply{true, "true"}));
  // The page may name the accepting button; the cancelling one is always "İptal".
  EXPECT_EQ(call("dialog.confirm", R"({"message":"Silinsin mi?","accept":"Sil"})", "vault"),
            (commands::Reply{true, "true"}));
  // Each entry names the label of the calling window, which shows that the dialog was opened for
  // that window. Tamam is the accepting button when the page names none.
  EXPECT_EQ(shell.scripted.calls,
            (std::vector<std::string>{"file@vault", "folder@vault",
                                      "confirm@vault:Silinsin mi? [Tamam|İptal]",
                                      "confirm@vault:Silinsin mi? [Sil|İptal]"}));
  // Without a title of its own, a question bears the program's name.
  EXPECT_EQ(shell.scripted.titles, (std::vector<std::string>{"DERVALON", "DERVALON"}));
  // Several files come as an array, in the order picked; a check box's state comes with
  // the answer.
  shell.scripted.calls.clear();
  // The quotation marks in the second name check that paths are escaped in the JSON reply.
  shell.scripted.next_paths = std::vector<std::string>{"/home/ş/a.pdf", "/home/ş/\"b\".txt"};
  EXPECT_EQ(call("dialog.open", R"({"directory":false,"multiple":true})", "vault"),
            (commands::Reply{true, R"(["/home/ş/a.pdf","/home/ş/\"b\".txt"])"}));
  shell.scripted.next_paths.reset();
  EXPECT_EQ(call("dialog.open", R"({"multiple":true})", "vault"), (commands::Reply{true, "null"}));
  // With applyToAll in the call, the reply is an object instead of a bare true or false. accepted
  // is true because next_answer is still set from above.
  shell.scripted.next_checked = true;
  EXPECT_EQ(call("dialog.confirm",
                 R"({"message":"a.pdf var.","accept":"Üzerine yaz","applyToAll":"Hepsine uygula"})",
                 "vault"),
            (commands::Reply{true, R"({"accepted":true,"applyToAll":true})"}));
  EXPECT_EQ(
      shell.scripted.calls,
      (std::vector<std::string>{"files@vault", "files@vault",
                                "confirm@vault:a.pdf var. [Üzerine yaz|İptal] +Hepsine uygula"}));
  EXPECT_EQ(call("window.hide", "{}", "vault"), (commands::Reply{true, "null"}));
  // Being local is not enough: these calls are refused to the vault page too, and the log below
  // shows that only the hide reached the shell.
  for (const std::string refused :
       {"window.close", "window.set_size", "window.show", "opener.open_url"}) {
    EXPECT_EQ(call(refused, "{}", "vault"),
              (commands::Reply{false, "\"Command " + refused + " not allowed by ACL\""}));
  }
  EXPECT_EQ(shell.log, std::vector<std::string>{"hide vault"});
}

TEST_F(Bridge, WindowCommandsRunOnTheShell) {
  test::set_environment("DERVALON_WEB_URL", "https://workspace.example/");
  EXPECT_EQ(call("open_workspace_window", "{}", "vault"), (commands::Reply{true, "null"}));
  test::set_environment("DERVALON_WEB_URL", "");
  // Forgets the window opened above, so the next call starts without one.
  shell.windows.clear();
  EXPECT_EQ(
      call("open_workspace_window", "{}", "vault"),
      (commands::Reply{false, "\"Çalışma alanı adresi geçersiz: relative URL without a base\""}));
  // The environment belongs to the whole process, so the variable is removed before other tests
  // run.
  test::unset_environment("DERVALON_WEB_URL");
  EXPECT_EQ(call("open_vault_window", "{}", "main"), (commands::Reply{true, "null"}));
  EXPECT_TRUE(shell.has_window("vault"));
}

TEST_F(Bridge, ImportsReportProgressAndCanBeCancelledFromThePage) {
  const auto source = dirs.root() / "büyük.bin";
  // 24 << 20 is 25165824 bytes, the total expected in the last progress event below.
  test::write_file(source, std::string(std::size_t{24} << 20, 'x'));
  // generic_string writes the path with forward slashes, so a Windows path brings no backslashes
  // that JSON would need escaped.
  const std::string args =
      R"({"path":")" + source.generic_string() + R"(","passphrase":"uzun bir parola"})";

  // Cancelled while it runs: the reply says so and nothing is left.
  std::optional<commands::Reply> cancelled_reply;
  // Goes to the bridge directly because post would wait for the import to end, leaving nothing to
  // cancel.
  ASSERT_TRUE(
      bridge.handle(std::string(key) + "\n" + R"({"name":"vault_import_file","args":)" + args + "}",
                    {"vault", local}, [&](commands::Reply r) { cancelled_reply = std::move(r); }));
  // Waiting for this reply also runs other posted work, so the import's own reply may already
  // arrive here.
  EXPECT_EQ(call("command.cancel", "{}", "vault"), (commands::Reply{true, "null"}));
  while (!cancelled_reply) shell.run_posted();
  EXPECT_EQ(*cancelled_reply, (commands::Reply{false, "\"İşlem iptal edildi.\""}));
  EXPECT_EQ(call("vault_list", "{}", "vault"), (commands::Reply{true, "[]"}));

  // Left alone, it reports its progress to the page that asked, ending at the total.
  shell.events.clear();
  ASSERT_TRUE(call("vault_import_file", args, "vault")->success);
  ASSERT_FALSE(shell.events.empty());
  EXPECT_EQ(shell.events.back(),
            "vault dervalon-progress "
            R"({"command":"vault_import_file","done":25165824,"total":25165824})");
  for (const auto& event : shell.events) EXPECT_TRUE(event.starts_with("vault dervalon-progress "));

  // Closing the window that started an import cancels it.
  std::optional<commands::Reply> closed_reply;
  ASSERT_TRUE(
      bridge.handle(std::string(key) + "\n" + R"({"name":"vault_import_file","args":)" + args + "}",
                    {"vault", local}, [&](commands::Reply r) { closed_reply = std::move(r); }));
  bridge.window_closed("vault");
  while (!closed_reply) shell.run_posted();
  EXPECT_EQ(*closed_reply, (commands::Reply{false, "\"İşlem iptal edildi.\""}));
  auto listed = call("vault_list", "{}", "vault");
  ASSERT_TRUE(listed && listed->success);
  // Counts opening braces as entries: of the three imports only the second, which was left alone,
  // may be listed.
  EXPECT_EQ(std::count(listed->json.begin(), listed->json.end(), '{'), 1);
}

TEST(BridgeScripts, NoEngineIsNamedInTheSharedScriptAndRemotePagesAreRefusedInThePage) {
  // What an engine offers reaches the shared script only through its channel.
  const std::string shared = bridge_relay_script("(answer, raise) => undefined", 3);
  for (const std::string& page_side : {shared, denied_bridge_script()}) {
    for (const char* word : {"messageHandlers", "webkit", "chrome", "webview", "eval"}) {
      // Matches the word anywhere in the script, inside longer names and comments too.
      EXPECT_EQ(page_side.find(word), std::string::npos) << word;
    }
  }
  EXPECT_NE(denied_bridge_script().find("not allowed by ACL"), std::string::npos);
  // The first character carries the outcome, 1 for success and 0 for failure; the JSON follows
  // unchanged.
  EXPECT_EQ(encode_reply({true, "[1]"}), "1[1]");
  EXPECT_EQ(encode_reply({false, "\"x\""}), "0\"x\"");
}

}  // namespace
}  // namespace dervalon::shell

#include "shell/page_bridge.hpp"
#include "shell/windows.hpp"

#include <gtest/gtest.h>

#include "support/temp_dirs.hpp"
#include "tests/shell/fake_shell.hpp"

namespace dervalon::shell {
namespace {

constexpr const char* key = "0123456789abcdef";
constexpr const char* vault_page = "dervalon://localhost/index.html";
constexpr const char* remote_page = "http://127.0.0.1:8123/app";

class CountingProbe final : public commands::LocalAiProbe {
 public:
  local_ai::LocalAiStatus status() override {
    ++calls;
    return {true, "http://x", std::nullopt, std::nullopt};
  }
  int calls = 0;
};

class Bridge : public ::testing::Test {
 protected:
  // Posts a call as the page-side script does; nullopt when it got no reply.
  std::optional<commands::Reply> post(const std::string& message, const std::string& label,
                                      const std::string& uri) {
    std::optional<commands::Reply> reply;
    int answers = 0;
    const bool taken = bridge.handle(message, {label, uri}, [&](commands::Reply r) {
      ++answers;
      reply = std::move(r);
    });
    EXPECT_EQ(answers, taken ? 1 : 0);
    return reply;
  }
  std::optional<commands::Reply> call(const std::string& name, const std::string& args,
                                      const std::string& label, const std::string& uri) {
    return post(R"({"key":")" + std::string(key) + R"(","name":")" + name + R"(","args":)" + args +
                    "}",
                label, uri);
  }

  test::TempDirs dirs;
  test::FakeShell shell{dirs};
  ShellWindowCommands windows{shell};
  CountingProbe probe;
  commands::AppHandle app{dirs, windows, probe};
  PageBridge bridge{shell, app, key};
};

TEST_F(Bridge, IgnoresCallsWithoutTheKey) {
  const std::string messages[] = {
      R"({"name":"vault_delete","args":{"id":"x"}})",
      R"({"key":"wrong","name":"vault_delete","args":{"id":"x"}})",
      R"({"key":null,"name":"local_ai_status"})",
      R"(not json)",
      R"(["vault_list"])",
      R"({"key":"0123456789abcdef"})",
  };
  for (const auto& message : messages) {
    EXPECT_EQ(post(message, "vault", vault_page), std::nullopt) << message;
  }
  EXPECT_FALSE(std::filesystem::exists(dirs.vault()));
  EXPECT_EQ(probe.calls, 0);
}

TEST_F(Bridge, RemotePagesMayCallNothing) {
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
  for (const std::string uri : {remote_page, "https://workspace.kelo.app/", "dervalon://evil/"}) {
    for (const auto& [name, args] : calls) {
      const auto reply = call(name, args, "main", uri);
      ASSERT_TRUE(reply) << name;
      EXPECT_EQ(*reply, (commands::Reply{false, "\"Command " + name + " not allowed by ACL\""}))
          << name << " from " << uri;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dirs.vault()));
  EXPECT_EQ(probe.calls, 0);
  EXPECT_TRUE(shell.log.empty());
  EXPECT_TRUE(shell.scripted.calls.empty());
}

TEST_F(Bridge, TheVaultPageReachesCommandsAndItsDialogs) {
  EXPECT_EQ(call("vault_list", "{}", "vault", vault_page), (commands::Reply{true, "[]"}));
  EXPECT_EQ(call("local_ai_status", "{}", "vault", vault_page)->success, true);
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(call("Vault_list", "{}", "vault", vault_page),
            (commands::Reply{false, "\"Command Vault_list not found\""}));
  EXPECT_EQ(call("vault_delete", "{}", "vault", vault_page)->json,
            "\"invalid args `id` for command `vault_delete`: command vault_delete missing "
            "required key id\"");

  shell.scripted.next_path = "/home/ş/belge.pdf";
  EXPECT_EQ(call("dialog.open", "{}", "vault", vault_page),
            (commands::Reply{true, "\"/home/ş/belge.pdf\""}));
  shell.scripted.next_path.reset();
  EXPECT_EQ(call("dialog.open", R"({"directory":true})", "vault", vault_page),
            (commands::Reply{true, "null"}));
  shell.scripted.next_answer = true;
  EXPECT_EQ(call("dialog.confirm", R"({"message":"Silinsin mi?"})", "vault", vault_page),
            (commands::Reply{true, "true"}));
  EXPECT_EQ(shell.scripted.calls, (std::vector<std::string>{"file@vault", "folder@vault",
                                                            "confirm@vault:Silinsin mi?"}));
  EXPECT_EQ(call("window.hide", "{}", "vault", vault_page), (commands::Reply{true, "null"}));
  for (const std::string refused : {"window.close", "window.set_size", "window.show",
                                    "opener.open_url"}) {
    EXPECT_EQ(call(refused, "{}", "vault", vault_page),
              (commands::Reply{false, "\"Command " + refused + " not allowed by ACL\""}));
  }
  EXPECT_EQ(shell.log, std::vector<std::string>{"hide vault"});
}

TEST_F(Bridge, WindowCommandsRunOnTheShell) {
  ::setenv("DERVALON_WEB_URL", "https://workspace.example/", 1);
  EXPECT_EQ(call("open_workspace_window", "{}", "vault", vault_page),
            (commands::Reply{true, "null"}));
  ::setenv("DERVALON_WEB_URL", "", 1);
  shell.windows.clear();
  EXPECT_EQ(call("open_workspace_window", "{}", "vault", vault_page),
            (commands::Reply{false,
                             "\"Çalışma alanı adresi geçersiz: relative URL without a base\""}));
  ::unsetenv("DERVALON_WEB_URL");
  EXPECT_EQ(call("open_vault_window", "{}", "main", "dervalon://localhost/"),
            (commands::Reply{true, "null"}));
  EXPECT_TRUE(shell.has_window("vault"));
}

TEST(BridgeScripts, CarryTheKeyAndParseRepliesAsData) {
  const std::string script = bridge_script("k3y");
  EXPECT_NE(script.find("const key = \"k3y\";"), std::string::npos);
  EXPECT_NE(script.find("parse(reply.slice(1))"), std::string::npos);
  EXPECT_EQ(script.find("eval"), std::string::npos);
  EXPECT_EQ(encode_reply({true, "[1]"}), "1[1]");
  EXPECT_EQ(encode_reply({false, "\"x\""}), "0\"x\"");
}

}  // namespace
}  // namespace dervalon::shell

/*
 * Drives dispatch() with a command name and parsed JSON arguments, and compares the JSON text
 * handed to its callback. The fixture owns temporary folders, fake windows and a fake probe, and
 * call() passes them on in a new AppHandle each time. A test therefore sets a fake's answer before
 * a call and reads its counters afterwards. Vault commands work on real files under the temporary
 * folders, so what one call imports, a later call in the same test can list.
 */
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include "support/temp_dirs.hpp"
#include "vault/core_dumps.hpp"

namespace dervalon::commands {
namespace {

// Window commands that count their calls and answer as told.
class FakeWindows final : public WindowCommands {
 public:
  std::expected<void, std::string> open_workspace_window() override {
    ++workspace_calls;
    return result;
  }
  std::expected<void, std::string> open_vault_window() override {
    ++vault_calls;
    return result;
  }
  int workspace_calls = 0;
  int vault_calls = 0;
  // Shared by both methods. A default-constructed std::expected<void, ...> holds success, so the
  // windows "open" until a test assigns an error.
  std::expected<void, std::string> result;
};

class FakeProbe final : public LocalAiProbe {
 public:
  local_ai::LocalAiStatus status() override { return answer; }
  local_ai::LocalAiStatus answer;
};

// GoogleTest builds a new fixture for each test, so the counters start at 0 and an answer set in
// one test does not reach the next.
class Dispatcher : public ::testing::Test {
 protected:
  // Dispatches with arguments given as JSON text; nullopt when not handled.
  std::optional<Reply> call(std::string_view name, std::string_view args_json = "{}") {
    rapidjson::Document args;
    // A string_view need not end in a null byte, so the length is passed along with the pointer.
    args.Parse(args_json.data(), args_json.size());
    EXPECT_FALSE(args.HasParseError()) << args_json;
    int answers = 0;
    Reply reply;
    AppHandle app{dirs, windows, probe};
    // The callback writes to locals of this function, which works because the reply is expected
    // before dispatch() returns.
    const bool handled = dispatch(name, args, app, [&](Reply r) {
      ++answers;
      reply = std::move(r);
    });
    // A handled command must answer exactly once, and an unhandled one must not answer at all.
    // Every test that goes through call() checks this too.
    EXPECT_EQ(answers, handled ? 1 : 0) << name;
    if (!handled) return std::nullopt;
    return reply;
  }

  test::TempDirs dirs;
  FakeWindows windows;
  FakeProbe probe;
};

TEST_F(Dispatcher, AVaultCommandKeepsTheProcessOutOfCoreDumps) {
  // A window command carries no passphrase and changes nothing.
  ASSERT_TRUE(call("open_vault_window"));
  // A non-empty optional shows that the name was handled, not that the command succeeded.
  ASSERT_TRUE(call("vault_list"));
  EXPECT_TRUE(vault::kept_out_of_core_dumps());
}

TEST_F(Dispatcher, LeavesUnknownNamesUnhandled) {
  // Near misses of real names: other letter case, a trailing space, a bare prefix. Names must
  // match whole and exactly.
  for (const std::string_view name : {"Vault_list", "vault_list ", "", "VAULT_DELETE", "open"}) {
    EXPECT_EQ(call(name), std::nullopt) << name;
  }
  // The two spaces are intended: one ends the unknown name, which is quoted untrimmed, and the
  // other belongs to the message.
  EXPECT_EQ(unknown_command_text("vault_list "), "Command vault_list  not found");
  EXPECT_FALSE(std::filesystem::exists(dirs.vault()));
}

// Each row gives the first argument that cannot be read, in the command's own order and not that
// of the JSON. With {"id":"x","overwrite":"yes"} the error names the missing `passphrase`,
// although `overwrite` has the wrong type as well. A null counts as a wrong type rather than a
// missing key, even for `overwrite`, which may be left out; arguments that are an array count as
// having no keys.
TEST_F(Dispatcher, ReadsArgumentsInTableOrder) {
  struct Case {
    std::string_view name;
    std::string_view args;
    std::string_view error;
  };
  const Case cases[] = {
      {"vault_delete", "{}",
       "invalid args `id` for command `vault_delete`: command vault_delete missing required key "
       "id"},
      {"vault_delete", R"({"id":5})",
       "invalid args `id` for command `vault_delete`: invalid type: integer `5`, expected a "
       "string"},
      {"vault_delete", R"({"id":null})",
       "invalid args `id` for command `vault_delete`: invalid type: null, expected a string"},
      {"vault_delete", R"({"id":{"a":1}})",
       "invalid args `id` for command `vault_delete`: invalid type: map, expected a string"},
      {"vault_delete", R"({"id":[true]})",
       "invalid args `id` for command `vault_delete`: invalid type: sequence, expected a string"},
      {"vault_delete", R"({"id":-1.5})",
       "invalid args `id` for command `vault_delete`: invalid type: floating point `-1.5`, "
       "expected a string"},
      {"vault_delete", "[]",
       "invalid args `id` for command `vault_delete`: command vault_delete missing required key "
       "id"},
      {"vault_export_file", R"({"id":"x"})",
       "invalid args `passphrase` for command `vault_export_file`: command vault_export_file "
       "missing required key passphrase"},
      {"vault_export_file", R"({"id":"x","overwrite":"yes"})",
       "invalid args `passphrase` for command `vault_export_file`: command vault_export_file "
       "missing required key passphrase"},
      {"vault_export_file",
       R"({"id":"x","passphrase":"p","destinationDir":"/","overwrite":"true"})",
       "invalid args `overwrite` for command `vault_export_file`: invalid type: string, expected "
       "a boolean"},
      {"vault_export_file", R"({"id":"x","passphrase":"p","destinationDir":"/","overwrite":null})",
       "invalid args `overwrite` for command `vault_export_file`: invalid type: null, expected a "
       "boolean"},
      {"vault_export_file", R"({"id":"x","passphrase":"p","destinationDir":"/","overwrite":1})",
       "invalid args `overwrite` for command `vault_export_file`: invalid type: integer `1`, "
       "expected a boolean"},
      {"vault_import_file", R"({"passphrase":false})",
       "invalid args `path` for command `vault_import_file`: command vault_import_file missing "
       "required key path"},
      {"vault_import_file", R"({"path":"/x","passphrase":false})",
       "invalid args `passphrase` for command `vault_import_file`: invalid type: boolean `false`, "
       "expected a string"},
  };
  for (const Case& c : cases) {
    const auto reply = call(c.name, c.args);
    ASSERT_TRUE(reply) << c.args;
    EXPECT_FALSE(reply->success);
    // The error arrives as a JSON string with its quotes, so it is decoded before being compared
    // with the plain text in the table.
    rapidjson::Document text;
    text.Parse(reply->json.c_str());
    ASSERT_TRUE(text.IsString()) << reply->json;
    EXPECT_EQ(text.GetString(), c.error);
  }
  // No body ran: nothing was created.
  EXPECT_FALSE(std::filesystem::exists(dirs.vault()));
}

TEST_F(Dispatcher, EncodesResultsAndErrors) {
  // Keys the command does not know are ignored, and a vault that does not exist yet lists as an
  // empty array.
  EXPECT_EQ(call("vault_list", R"({"unexpected":[1,2]})"), (Reply{true, "[]"}));
  // Deleting an id that is not there counts as success; a command without a result answers null.
  EXPECT_EQ(call("vault_delete", R"({"id":"none"})"), (Reply{true, "null"}));
  // `overwrite` is left out here, yet the command gets past its arguments and fails on the unknown
  // id.
  EXPECT_EQ(call("vault_export_file", R"({"id":"none","passphrase":"p","destinationDir":"/"})"),
            (Reply{false, "\"Kasa nesnesi bulunamadı\""}));
  EXPECT_EQ(call("vault_import_file", R"({"path":"/no/such/file","passphrase":"p"})"),
            (Reply{false, "\"Dosya bulunamadı\""}));

  EXPECT_EQ(call("open_workspace_window"), (Reply{true, "null"}));
  // The quotes inside the message must come out escaped, while the Turkish letters stay as they
  // are.
  windows.result = std::unexpected(std::string("Pencere açılamadı: \"main\""));
  EXPECT_EQ(call("open_vault_window"), (Reply{false, R"("Pencere açılamadı: \"main\"")"}));
  // One call each shows that the two names reach different methods, and that the failed call was
  // not repeated.
  EXPECT_EQ(windows.workspace_calls, 1);
  EXPECT_EQ(windows.vault_calls, 1);

  // An absent optional is written as null, not dropped, so the reply has the same four keys in
  // both cases; here `model` is absent, in the next `error`.
  probe.answer = {false, "http://127.0.0.1:11434", std::nullopt, "Couldn't connect to server"};
  EXPECT_EQ(call("local_ai_status"),
            (Reply{true, R"({"online":false,"base_url":"http://127.0.0.1:11434","model":null,)"
                         R"("error":"Couldn't connect to server"})"}));
  probe.answer = {true, "", "", std::nullopt};
  EXPECT_EQ(call("local_ai_status"),
            (Reply{true, R"({"online":true,"base_url":"","model":"","error":null})"}));
}

TEST_F(Dispatcher, ImportReplyIsTheRecordThatListShows) {
  const auto file = dirs.root() / "belge.txt";
  test::write_file(file, "içerik");
  rapidjson::Document args(rapidjson::kObjectType);
  // file.string() is a temporary, so the value copies its text into the document's allocator. The
  // literal passphrase below lives long enough to be added without a copy.
  args.AddMember("path", rapidjson::Value(file.string().c_str(), args.GetAllocator()),
                 args.GetAllocator());
  args.AddMember("passphrase", "on karakter!", args.GetAllocator());
  Reply imported;
  AppHandle app{dirs, windows, probe};
  ASSERT_TRUE(dispatch("vault_import_file", args, app, [&](Reply r) { imported = std::move(r); }));
  ASSERT_TRUE(imported.success) << imported.json;
  EXPECT_TRUE(imported.json.starts_with(R"({"id":")")) << imported.json;
  // The size counts bytes, not letters: "içerik" has six letters, but ç takes two bytes in UTF-8,
  // which makes 7.
  EXPECT_NE(imported.json.find(R"(,"name":"belge.txt","size":7,"created_at":"unix:)"),
            std::string::npos);
  // The id and time differ from run to run, so the list is compared with the import's own reply,
  // byte for byte, wrapped in brackets.
  EXPECT_EQ(call("vault_list"), (Reply{true, "[" + imported.json + "]"}));
}

}  // namespace
}  // namespace dervalon::commands

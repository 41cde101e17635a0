// dervalon-cli as a process: arguments on standard input, replies on standard
// output, exit codes, and its share of the vault lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <memory>

#include "commands/command_docs.hpp"
#include "commands/dispatcher.hpp"
#include "support/process.hpp"
#include "support/temp_dirs.hpp"

namespace dervalon::test {
namespace {

// Runs the built command-line program as a child process and checks what a caller sees: exit code,
// standard output, standard error and the files left in the vault. A fixture gives each test a
// home and runtime folder under its own temporary root, so a vault filled by one call is found by
// the next. Most calls go through its run helper; tests that need a terminal, a full device, a
// signal or overlapping processes start the child themselves. Larger tests work in sequence,
// taking an id from an import's reply and passing it to later commands.
constexpr const char* identifier = DERVALON_IDENTIFIER;

// Writes a document of `mib` MiB whose bytes depend on `seed`.
void write_large_file(const std::filesystem::path& path, int mib, std::size_t seed) {
  std::string block(1 << 20, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * seed);
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < mib; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// Holds the folders and environment that a test's child processes share. The runtime folder is
// closed to other users, as the XDG rules demand of XDG_RUNTIME_DIR.
class Cli : public ::testing::Test {
 protected:
  Cli() {
    std::filesystem::create_directories(dirs.root() / "home");
    std::filesystem::create_directories(dirs.root() / "xdg-run");
    std::filesystem::permissions(dirs.root() / "xdg-run", std::filesystem::perms::owner_all);
    env = {{"HOME", (dirs.root() / "home").string()},
           {"XDG_RUNTIME_DIR", (dirs.root() / "xdg-run").string()},
           {"PATH", "/usr/bin:/bin"}};
  }

  // Starts the program with the fixture's environment and returns only when it has ended. `args`
  // is a copy, so putting the program's path in front does not change the caller's list.
  ProcessResult run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), DERVALON_CLI);
    Process process(args, env, input, dirs.root());
    return process.wait();
  }

  // Follows HOME as set in the constructor; the environment names no XDG_DATA_HOME, so the default
  // .local/share applies. Tests that look at the vault's files directly depend on this matching
  // the program's own choice.
  std::filesystem::path vault() const {
    return dirs.root() / "home" / ".local" / "share" / identifier / "local-vault";
  }

  TempDirs dirs;
  // Tests that vary the environment copy this map first, so that later calls to run keep the
  // shared values.
  std::map<std::string, std::string> env;
};

TEST_F(Cli, AnswersUsageAndVersion) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int exit_code;
    std::string out_contains;
    std::string err_contains;
  };
  // Exit code 2 stands for a usage error, explained on standard error; 1 for a command that
  // failed, with its message as a JSON string on standard output; 0 for success. An empty expected
  // text is found in any output, so it checks nothing.
  const Case cases[] = {
      {{"--help"}, "", 0, "Usage: dervalon-cli COMMAND", ""},
      {{}, "", 2, "", "no command given"},
      {{"vault_list", "extra"}, "", 2, "", "too many arguments"},
      {{"--bogus"}, "", 2, "", "unknown option --bogus"},
      {{"Vault_list"}, "", 2, "", "Command Vault_list not found"},
      {{"vault_list"}, "{not json", 2, "", "standard input is not valid JSON"},
      {{"vault_list"}, "[1]", 2, "", "must hold a JSON object"},
      {{"vault_list"}, "", 0, "[]\n", ""},
      {{"vault_list"}, " \n", 0, "[]\n", ""},
      {{"vault_delete"},
       "{}",
       1,
       "\"invalid args `id` for command `vault_delete`: command vault_delete missing required key "
       "id\"\n",
       ""},
      {{"open_vault_window"},
       "",
       1,
       "\"Pencere komutları yalnızca DERVALON masaüstü uygulamasında çalışır\"\n",
       ""},
  };
  for (const Case& c : cases) {
    const auto result = run(c.args, c.input);
    const std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(result.exit_code, c.exit_code) << label << "\n" << result.err;
    EXPECT_NE(result.out.find(c.out_contains), std::string::npos) << label << ": " << result.out;
    EXPECT_NE(result.err.find(c.err_contains), std::string::npos) << label << ": " << result.err;
    // A usage error is one line and a hint, not the whole help.
    if (c.exit_code == 2) {
      // The prefix "dervalon-cli: " is 14 characters long. The expected text is rebuilt from that
      // prefix, the rest of the first line and the hint, so the comparison fails if the prefix
      // differs or if any further line appears.
      EXPECT_EQ(result.err, "dervalon-cli: " + result.err.substr(14, result.err.find('\n') - 14) +
                                "\nTry 'dervalon-cli --help' for more information.\n")
          << label;
      EXPECT_EQ(result.out, "") << label;
    }
  }
  // The project's version, in the form help2man reads for the manual page.
  const auto version = run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, std::string("dervalon-cli (DERVALON) ") + DERVALON_VERSION +
                             "\nCopyright (C) kelo. All rights reserved.\n");
}

// Each command's help names every argument key the command requires, its reply and
// where the vault lives; an unknown command's help is a usage error.
TEST_F(Cli, CommandHelpDescribesArgumentsReplyAndTheVault) {
  for (const commands::CommandInfo& command : commands::command_list()) {
    const std::string name(command.name);
    const auto result = run({name, "--help"});
    EXPECT_EQ(result.exit_code, 0) << name << result.err;
    EXPECT_NE(result.out.find("Usage: dervalon-cli " + name), std::string::npos) << result.out;
    // The key is sought with its quotes, so that a key such as id is not found inside a longer
    // word.
    for (const std::string_view key : command.keys) {
      EXPECT_NE(result.out.find("\"" + std::string(key) + "\""), std::string::npos)
          << name << " does not describe " << key << ":\n"
          << result.out;
    }
    EXPECT_NE(result.out.find("Reply on success:"), std::string::npos) << result.out;
    // What the command does, and where the vault lives only for the vault's commands.
    const commands::CommandDoc* doc = commands::find_command_doc(command.name);
    ASSERT_NE(doc, nullptr);
    // Takes the description up to the first space at or after position 12, since the help is
    // wrapped and a longer piece could be broken across lines. "Lists the files in" would give
    // "Lists the files". Without such a space the whole description is sought.
    const std::string opening(doc->description.substr(0, doc->description.find(' ', 12)));
    EXPECT_NE(result.out.find(opening), std::string::npos) << result.out;
    // Compares two truth values, so it fails both when a vault command leaves the folder out and
    // when another command mentions it.
    EXPECT_EQ(result.out.find(std::string(identifier) + "/local-vault") != std::string::npos,
              name.starts_with("vault_"))
        << result.out;
  }
  const auto exported = run({"vault_export_file", "--help"});
  EXPECT_NE(exported.out.find("\"overwrite\": true"), std::string::npos) << exported.out;
  const auto unknown = run({"vault_lists", "--help"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.err.find("Command vault_lists not found"), std::string::npos) << unknown.err;
  EXPECT_EQ(unknown.out, "");
}

// Every help text fits 79 columns, so that a terminal never breaks a word across
// lines, and no line ends in a blank.
TEST_F(Cli, HelpTextsWrapBetweenWordsWithin79Columns) {
  std::vector<std::vector<std::string>> asked = {{"--help"}};
  for (const commands::CommandInfo& command : commands::command_list()) {
    asked.push_back({std::string(command.name), "--help"});
  }
  for (const auto& args : asked) {
    const std::string out = run(args).out;
    ASSERT_FALSE(out.empty()) << args[0];
    std::size_t start = 0;
    while (start < out.size()) {
      const std::size_t end = out.find('\n', start);
      const std::string line = out.substr(start, end - start);
      std::size_t width = 0;
      // Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), which gives one
      // column per code point: "ş" is two bytes, C5 9F, and adds 1.
      for (const char c : line) width += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
      EXPECT_LE(width, 79u) << args[0] << ": " << line;
      EXPECT_FALSE(line.ends_with(' ')) << args[0] << ": '" << line << "'";
      start = end + 1;
    }
  }
}

// The usage text lists every command of the table with its summary; every command is
// documented and every documented command exists.
TEST_F(Cli, UsageListsEveryCommandOfTheTable) {
  const auto table = commands::command_list();
  // Equal sizes together with a document found for every command leave no room for a document
  // without a command, as long as neither table repeats a name.
  EXPECT_EQ(table.size(), commands::command_docs().size());
  for (const commands::CommandInfo& command : table) {
    EXPECT_NE(commands::find_command_doc(command.name), nullptr) << command.name;
  }
  const auto result = run({"--help"});
  for (const commands::CommandDoc& doc : commands::command_docs()) {
    EXPECT_NE(result.out.find(std::string(doc.name)), std::string::npos) << doc.name;
    EXPECT_NE(result.out.find(std::string(doc.summary)), std::string::npos) << doc.summary;
  }
}

// With a terminal on standard input the tool says what it reads before waiting; with
// a pipe or a file it says nothing.
TEST_F(Cli, SaysWhatItReadsWhenStandardInputIsATerminal) {
  // The test keeps the master side and plays the user; the child gets the slave side as its
  // standard input. Output and errors go to files, so the terminal's echo of the typed text does
  // not mix with them.
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const auto err_path = dirs.root() / "tty-stderr";
  const auto out_path = dirs.root() / "tty-stdout";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child leaves the test runner's session before it takes the new terminal as input. If
  // execve fails, _exit ends the child at once without running the test program's exit handlers,
  // and status 127 then fails the check on the exit code.
  if (pid == 0) {
    ::setsid();
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(slave, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(master);
    const std::string home = "HOME=" + (dirs.root() / "home").string();
    const std::string run_dir = "XDG_RUNTIME_DIR=" + (dirs.root() / "xdg-run").string();
    // execve takes pointers to non-const characters but does not write through them. The strings
    // need names of their own, since the pointers must stay valid until the call.
    char* const envp[] = {const_cast<char*>(home.c_str()), const_cast<char*>(run_dir.c_str()),
                          nullptr};
    char* const argv[] = {const_cast<char*>(DERVALON_CLI), const_cast<char*>("vault_list"),
                          nullptr};
    ::execve(DERVALON_CLI, argv, envp);
    ::_exit(127);
  }
  ::close(slave);
  // The notice comes before the tool reads anything.
  std::string err;
  // Polls for at most 500 times 10 ms, about five seconds, so a missing notice ends in a failed
  // comparison and not in an endless wait.
  for (int i = 0; i < 500 && err.find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    err = read_file(err_path);
  }
  EXPECT_EQ(err,
            "dervalon-cli: reading the JSON arguments object from standard input (end with "
            "Ctrl+D)\n");
  // An empty line and Ctrl+D: the arguments object is empty and the command runs.
  const std::string typed = "\n\x04";
  // A terminal reports end of file when Ctrl+D comes at the start of a line. The line break before
  // it ends the current line, so the tool reads one blank line and then the end.
  ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  int status = 0;
  // The master stays open until the child has ended; closing it sooner would hang up the terminal
  // while the tool may still be reading from it.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(err_path);
  EXPECT_EQ(read_file(out_path), "[]\n");

  const auto piped = run({"vault_list"}, "{}");
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.err, "");
}

TEST_F(Cli, RefusesHugeOrDeeplyNestedInputWithoutCrashing) {
  struct Case {
    std::string input;
    std::string err_contains;
  };
  // The depth counts objects and arrays together: the second case has one object and 40 arrays, 41
  // levels. The long string holds 2,097,152 characters, twice the limit. The NUL is added as a
  // character of a std::string, so the second object after it really reaches the program.
  const Case cases[] = {
      {std::string(200'000, '['), "nested deeper than 32 levels"},
      {"{\"a\":" + std::string(40, '[') + std::string(40, ']') + "}",
       "nested deeper than 32 levels"},
      {"{\"a\":\"" + std::string(2u << 20, 'x') + "\"}", "longer than 1048576 bytes"},
      {"{\"a\":\"\xFF\"}", "standard input is not valid JSON"},
      {std::string("{\"id\":\"x\"}") + '\0' + "{\"id\":\"y\"}", "holds a NUL byte"},
      {"{\"id\":\"x\",\"id\":\"y\"}", "a key appears twice in one object"},
      {"{\"path\":\"a\\udc00b\"}", "a \\u escape names a lone surrogate"},
      {"{\"\\udfff\":1}", "a \\u escape names a lone surrogate"},
  };
  for (const Case& c : cases) {
    const auto result = run({"vault_list"}, c.input);
    EXPECT_EQ(result.exit_code, 2) << c.err_contains << "\n" << result.err;
    EXPECT_NE(result.err.find(c.err_contains), std::string::npos) << result.err;
  }
  // Nesting up to the limit is still read.
  const auto nested =
      run({"vault_list"}, "{\"a\":" + std::string(31, '[') + std::string(31, ']') + "}");
  // One object around 31 arrays makes exactly 32 levels, the deepest input accepted.
  EXPECT_EQ(nested.exit_code, 0) << nested.err;
}

TEST_F(Cli, FailsWhenTheReplyCannotBeWritten) {
  write_file(dirs.root() / "stdin", "");
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open((dirs.root() / "stdin").c_str(), O_RDONLY);
    // Every write to /dev/full fails with "no space left on device". The listing itself has
    // nothing to fail on, so the exit code can only come from the lost reply.
    const int full = ::open("/dev/full", O_WRONLY);
    const int err = ::open("/dev/null", O_WRONLY);
    ::dup2(in, 0);
    ::dup2(full, 1);
    ::dup2(err, 2);
    std::vector<std::string> env_text;
    for (const auto& [key, value] : env) env_text.push_back(key + "=" + value);
    // The pointers are collected in a second pass, after the last string is added. A vector that
    // grows moves its strings, which would leave pointers taken earlier dangling.
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* args[] = {const_cast<char*>(DERVALON_CLI), const_cast<char*>("vault_list"), nullptr};
    ::execve(args[0], args, envp.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal has no exit code, so this must hold before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(Cli, RunsTheVaultEndToEnd) {
  const auto source = dirs.root() / "belge.txt";
  write_file(source, "gizli içerik");
  const std::string secret = "on karakterlik parola";
  const auto imported = run({"vault_import_file"}, R"({"path":")" + source.string() +
                                                       R"(","passphrase":")" + secret + "\"}");
  ASSERT_EQ(imported.exit_code, 0) << imported.out << imported.err;
  const std::string id = imported.out.substr(7, 36);  // {"id":"...
  // The id begins after the 7 characters {"id":" and is 36 long. The import's reply without its
  // final line break must be, byte for byte, the single record of the list.
  EXPECT_EQ(run({"vault_list"}).out, "[" + imported.out.substr(0, imported.out.size() - 1) + "]\n");

  std::filesystem::create_directory(dirs.root() / "out");
  const auto exported = run({"vault_export_file"}, R"({"id":")" + id + R"(","passphrase":")" +
                                                       secret + R"(","destinationDir":")" +
                                                       (dirs.root() / "out").string() + "\"}");
  ASSERT_EQ(exported.exit_code, 0) << exported.out;
  EXPECT_EQ(exported.out, "\"" + (dirs.root() / "out" / "belge.txt").string() + "\"\n");
  EXPECT_EQ(read_file(dirs.root() / "out" / "belge.txt"), "gizli içerik");

  // A second export finds the name taken: it fails and leaves the file unless
  // the call says "overwrite": true.
  write_file(dirs.root() / "out" / "belge.txt", "kullanıcının değişikliği");
  // `overwrite` is raw JSON text placed before the closing brace. An empty string leaves the key
  // out, which must be refused just like an explicit false.
  const auto again = [&](const std::string& overwrite) {
    return run({"vault_export_file"}, R"({"id":")" + id + R"(","passphrase":")" + secret +
                                          R"(","destinationDir":")" +
                                          (dirs.root() / "out").string() + "\"" + overwrite + "}");
  };
  for (const std::string overwrite : {"", R"(,"overwrite":false)"}) {
    const auto refused = again(overwrite);
    EXPECT_EQ(refused.exit_code, 1) << overwrite;
    EXPECT_EQ(refused.out, "\"Hedef klasörde aynı adlı bir dosya zaten var\"\n") << overwrite;
    EXPECT_EQ(read_file(dirs.root() / "out" / "belge.txt"), "kullanıcının değişikliği");
  }
  const auto replaced = again(R"(,"overwrite":true)");
  ASSERT_EQ(replaced.exit_code, 0) << replaced.out;
  EXPECT_EQ(replaced.out, exported.out);
  EXPECT_EQ(read_file(dirs.root() / "out" / "belge.txt"), "gizli içerik");
  // The exact listing also shows that neither the refused exports nor the replacing one left a
  // temporary file beside the document.
  EXPECT_EQ(list_folder(dirs.root() / "out"), std::vector<std::string>{"belge.txt"});

  const auto deleted = run({"vault_delete"}, R"({"id":")" + id + "\"}");
  EXPECT_EQ(deleted.exit_code, 0);
  EXPECT_EQ(deleted.out, "null\n");
  // Deleting the last document leaves an index with an empty array, not a missing file.
  EXPECT_EQ(read_file(vault() / "index.json"), "[]");
}

TEST_F(Cli, WaitsForTheDesktopProgramsVaultLock) {
  // Another session (a cron job, an ssh shell) has another runtime folder; the
  // lock is on the vault folder, which they share.
  std::filesystem::create_directories(vault());
  // flock belongs to the open file, so the program's own opening of the folder conflicts with this
  // one. O_CLOEXEC keeps the child from inheriting the descriptor and with it a share of the lock.
  const int fd = ::open(vault().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const auto busy = run({"vault_delete"}, R"({"id":"x"})");
  EXPECT_EQ(busy.exit_code, 1);
  EXPECT_NE(busy.out.find("başka bir DERVALON işlemi"), std::string::npos) << busy.out;
  // A command that did not get the lock must not have created or changed the index.
  EXPECT_FALSE(std::filesystem::exists(vault() / "index.json"));
  ::close(fd);
  // Closing the descriptor gave the lock up, so the same call now goes through. It succeeds
  // although the vault holds no document "x".
  EXPECT_EQ(run({"vault_delete"}, R"({"id":"x"})").exit_code, 0);
}

TEST_F(Cli, ConcurrentImportsFromSessionsWithTheirOwnRuntimeFoldersAreAllKept) {
  // As a desktop session, a cron job and ssh shells would: one vault, each with
  // a runtime folder of its own.
  const auto source = dirs.root() / "belge.txt";
  write_file(source, "paylaşılan kasa");
  const std::string args =
      R"({"path":")" + source.string() + R"(","passphrase":"eşzamanlı parola"})";
  std::vector<std::unique_ptr<Process>> imports;
  // All four processes are started before the first wait, so their runs can overlap. They share
  // HOME, and so the vault, but not the runtime folder: a lock kept in the latter would not hold
  // them apart, and an index update could be lost.
  for (int i = 0; i < 4; ++i) {
    const auto session = dirs.root() / ("session-" + std::to_string(i));
    std::filesystem::create_directories(session / "run");
    std::filesystem::permissions(session / "run", std::filesystem::perms::owner_all);
    auto session_env = env;
    session_env["XDG_RUNTIME_DIR"] = (session / "run").string();
    imports.push_back(std::make_unique<Process>(
        std::vector<std::string>{DERVALON_CLI, "vault_import_file"}, session_env, args, session));
  }
  for (auto& process : imports) {
    const auto result = process->wait();
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  }
  const auto listed = run({"vault_list"});
  std::size_t records = 0;
  for (std::size_t at = listed.out.find(R"("id":")"); at != std::string::npos;
       at = listed.out.find(R"("id":")", at + 1)) {
    ++records;
  }
  EXPECT_EQ(records, 4u) << listed.out;
  EXPECT_EQ(vault_files(vault()).size(), 5u);  // the index and four sealed files
}

// Whether process `pid` has a handler of its own for SIGINT yet.
bool catches_interrupt(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigCgt:")) {
      return (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (SIGINT - 1))) != 0;
    }
  }
  return false;
}

TEST_F(Cli, CtrlCStopsAnImportOrExportAndLeavesNothing) {
  const auto source = dirs.root() / "buyuk.bin";
  write_large_file(source, 256, 17);
  const std::string args =
      R"({"path":")" + source.string() + R"(","passphrase":"uzun bir parola"})";
  // Waits for the program's own handler before sending the signal, because the default action of
  // SIGINT would end the process without a reply. After 30 seconds the signal is sent anyway, so
  // the test cannot hang here.
  const auto interrupted = [&](const std::string& command, const std::string& input) {
    Process process({DERVALON_CLI, command}, env, input, dirs.root());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!catches_interrupt(process.pid()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    process.interrupt();
    return process.wait();
  };

  const auto stopped = interrupted("vault_import_file", args);
  EXPECT_EQ(stopped.exit_code, 1) << stopped.err;
  EXPECT_EQ(stopped.out, "\"İşlem iptal edildi.\"\n");
  // The cancelled import must not have added a record; the full import below then supplies the
  // document for the export.
  EXPECT_EQ(run({"vault_list"}).out, "[]\n");

  const auto imported = run({"vault_import_file"}, args);
  ASSERT_EQ(imported.exit_code, 0) << imported.out;
  const std::string id = imported.out.substr(imported.out.find(R"("id":")") + 6, 36);
  const auto out = dirs.root() / "out";
  std::filesystem::create_directory(out);
  write_file(out / "buyuk.bin", "önceki");
  const auto halted =
      interrupted("vault_export_file",
                  R"({"id":")" + id + R"(","passphrase":"uzun bir parola","destinationDir":")" +
                      out.string() + R"(","overwrite":true})");
  EXPECT_EQ(halted.exit_code, 1) << halted.err;
  EXPECT_EQ(halted.out, "\"İşlem iptal edildi.\"\n");
  // The export was allowed to replace the file but was stopped, so the earlier content must be
  // intact and no partly written copy may lie beside it.
  EXPECT_EQ(list_folder(out), std::vector<std::string>{"buyuk.bin"});
  EXPECT_EQ(read_file(out / "buyuk.bin"), "önceki");
  // Standard error is no terminal here, so no progress line was written.
  EXPECT_EQ(halted.err, "");
}

// On a terminal, Ctrl+C leaves the progress line unfinished; the reply then starts on a
// line of its own.
TEST_F(Cli, AReplyAfterAnInterruptedProgressLineStartsOnItsOwnLine) {
  const auto source = dirs.root() / "buyuk.bin";
  write_large_file(source, 256, 23);
  const auto args_path = dirs.root() / "args.json";
  write_file(args_path, R"({"path":")" + source.string() + R"(","passphrase":"uzun bir parola"})");
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setsid();
    // Arguments come from a file, while output and errors both go to the terminal. Only then is a
    // progress line shown, and the test sees it and the reply in the order they were written.
    const int in = ::open(args_path.c_str(), O_RDONLY);
    ::dup2(in, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    ::close(master);
    const std::string home = "HOME=" + (dirs.root() / "home").string();
    const std::string run_dir = "XDG_RUNTIME_DIR=" + (dirs.root() / "xdg-run").string();
    char* const envp[] = {const_cast<char*>(home.c_str()), const_cast<char*>(run_dir.c_str()),
                          nullptr};
    char* const argv[] = {const_cast<char*>(DERVALON_CLI), const_cast<char*>("vault_import_file"),
                          nullptr};
    ::execve(DERVALON_CLI, argv, envp);
    ::_exit(127);
  }
  ::close(slave);
  // Everything the terminal shows, until the tool has ended and the terminal closes.
  std::string shown;
  bool interrupted = false;
  char buffer[4096];
  while (true) {
    // Once the child has ended no one holds the slave side, because the parent closed its copy,
    // and the read fails or returns nothing. Reading on until then also keeps the child from
    // blocking on a full terminal buffer.
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    shown.append(buffer, static_cast<std::size_t>(got));
    // Searches all the text so far, not just the last piece, since " MiB" may be split between two
    // reads. The flag makes sure the signal is sent once.
    if (!interrupted && shown.find(" MiB") != std::string::npos) {
      ::kill(pid, SIGINT);
      interrupted = true;
    }
  }
  ::close(master);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(interrupted) << shown;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << shown;
  const std::string reply = "\"İşlem iptal edildi.\"";
  const std::size_t at = shown.find(reply);
  ASSERT_NE(at, std::string::npos) << shown;
  // The terminal turns a line break into "\r\n".
  EXPECT_EQ(shown.substr(at - 5, 5), "MiB\r\n") << shown;
  EXPECT_EQ(run({"vault_list"}).out, "[]\n");
}

TEST_F(Cli, KilledImportsLeaveAVaultThatLoadsAndExports) {
  // A document large enough that the import spends time writing it.
  const auto source = dirs.root() / "buyuk.bin";
  write_large_file(source, 48, 31);
  const std::string args =
      R"({"path":")" + source.string() + R"(","passphrase":"çökme parolası 1"})";
  // The first import runs to its end. It gives the time scale for the kills below and one document
  // that must survive them.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(run({"vault_import_file"}, args).exit_code, 0);
  const auto full = std::chrono::steady_clock::now() - started;

  // Kill further imports at spread-out moments of their run.
  for (int tenth = 1; tenth <= 9; tenth += 2) {
    Process process({DERVALON_CLI, "vault_import_file"}, env, args, dirs.root());
    std::this_thread::sleep_for(full * tenth / 10);
    process.kill();
    process.wait();
  }
  const auto listed = run({"vault_list"});
  ASSERT_EQ(listed.exit_code, 0) << listed.out;
  std::filesystem::create_directory(dirs.root() / "out");
  std::size_t exported = 0;
  for (std::size_t at = listed.out.find(R"("id":")"); at != std::string::npos;
       at = listed.out.find(R"("id":")", at + 1)) {
    const std::string id = listed.out.substr(at + 6, 36);
    // Whether a killed import is listed depends on how far it got, but whatever is listed must
    // export in full. The documents share one file name, so each export has to overwrite the one
    // before.
    const auto result =
        run({"vault_export_file"}, R"({"id":")" + id +
                                       R"(","passphrase":"çökme parolası 1","destinationDir":")" +
                                       (dirs.root() / "out").string() + R"(","overwrite":true})");
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(std::filesystem::file_size(dirs.root() / "out" / "buyuk.bin"), 48u << 20);
    EXPECT_EQ(read_file(dirs.root() / "out" / "buyuk.bin"), read_file(source));
    ++exported;
  }
  // At least the import that was left to finish must be there; the loop above would otherwise pass
  // on an empty list.
  EXPECT_GE(exported, 1u);
  // After the kills and the later commands, no file under a temporary name may remain in the
  // vault.
  for (const auto& name : vault_files(vault())) {
    EXPECT_TRUE(name == "index.json" || name.ends_with(".vault")) << name;
  }
}

}  // namespace
}  // namespace dervalon::test

// Makes every file-system call of an import, an export and a delete fail in
// turn, with EIO and with ENOSPC, and kills the process at each of them: each
// system call, through a preloaded shim (fault_shim.c) in dervalon-cli (Linux
// only), and each call of the vault's file-system seam, through
// vault_fault_runner (every platform). The runner also changes the source of an
// import (grown, cut short, rewritten in place) before each call from the
// source's opening to the sealed file's rename. The command under test runs in
// a child process; the set-up and the checks run the vault's commands in this
// one, as a fresh program would. After each run:
// - the reply matches what is on disk (a success did all of its work, a failure
//   none of it; a killed run may have done either); an import whose source
//   changed after the vault first looked at it fails with "Dosya okunurken
//   değişti: c.bin", and a successful one sealed the source as it was before
//   or after the change, never a mix;
// - a hidden file left in the destination folder is readable by this user alone
//   unless it holds the whole document;
// - the next command (vault_list) succeeds: the index parses;
// - after it, the vault folder holds the index and the sealed files of the
//   listed records alone, and no hidden file is left in the destination folder;
// - every listed record exports to its original bytes;
// - no file anywhere holds a document's bytes but the sources and a completed
//   export.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "faults/faulty_file_system.hpp"
#include "support/process.hpp"
#include "support/temp_dirs.hpp"
#include "vault/operations.hpp"

namespace dervalon::test {
namespace {

constexpr const char* passphrase = "arıza testi parolası";

struct Scenario {
  bool seam;              // through the file-system seam, not the preloaded shim
  const char* operation;  // "import", "export" or "delete"
  const char* action;     // "eio", "enospc", "kill"; for the seam also "grow", "shrink",
                          // "rewrite" and "step" (a stop at each step the vault names)
  bool no_tmpfile;        // the file system has no unnamed files
};

bool changes_source(const Scenario& scenario) {
  const std::string_view action = scenario.action;
  return action == "grow" || action == "shrink" || action == "rewrite";
}

void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << (scenario.seam ? "seam " : "shim ") << scenario.operation << " " << scenario.action
       << (scenario.no_tmpfile ? " without O_TMPFILE" : "");
}

// Bytes that differ between documents and from any other file of the test.
std::string document_bytes(std::uint64_t seed, std::size_t size) {
  std::string bytes(size, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15u + 1;
  for (char& byte : bytes) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    byte = static_cast<char>(x >> 24);
  }
  return bytes;
}

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The folders dervalon-cli finds with HOME and XDG_RUNTIME_DIR set to these.
class ProgramDirs final : public vault::AppDirs {
 public:
  ProgramDirs(std::filesystem::path home, std::filesystem::path runtime)
      : m_home(std::move(home)), m_runtime(std::move(runtime)) {}
  std::expected<std::filesystem::path, std::string> data_dir() const override {
    return m_home / ".local" / "share" / DERVALON_IDENTIFIER;
  }
  std::expected<std::filesystem::path, std::string> runtime_dir() const override {
    return m_runtime;
  }

 private:
  std::filesystem::path m_home;
  std::filesystem::path m_runtime;
};

class FaultInjection : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    for (const char* folder : {"home", "run", "in", "out", "scratch", "baseline"}) {
      std::filesystem::create_directories(root() / folder);
    }
    std::filesystem::permissions(root() / "run", std::filesystem::perms::owner_all);
    // dervalon-cli's environment, for the cases through the preloaded shim.
    env = {{"HOME", (root() / "home").string()},
           {"XDG_RUNTIME_DIR", (root() / "run").string()},
           {"PATH", "/usr/bin:/bin"}};
    const char* names[] = {"a.bin", "b.bin", "c.bin"};
    for (std::uint64_t i = 0; i < 3; ++i) {
      documents[names[i]] = document_bytes(i + 1, 150'000 + i * 4099);
      write_file(root() / "in" / names[i], documents[names[i]]);
    }
    for (const char* name : {"a.bin", "b.bin"}) {
      const auto imported =
          vault::vault_import_file(program_dirs, utf8_of(root() / "in" / name), passphrase);
      ASSERT_TRUE(imported) << imported.error();
      ids[name] = imported->id;
    }
    // The export under test replaces a file of the same name.
    write_file(root() / "out" / "a.bin", old_export);
    std::filesystem::copy(vault(), root() / "baseline" / "vault",
                          std::filesystem::copy_options::recursive);
    baseline_index = read_file(vault() / "index.json");
  }

  std::filesystem::path root() const { return dirs.root(); }
  std::filesystem::path vault() const { return *program_dirs.data_dir() / "local-vault"; }

  // Puts the vault and the destination folder back as they were after set-up.
  void restore() {
    std::filesystem::remove_all(vault());
    std::filesystem::copy(root() / "baseline" / "vault", vault(),
                          std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(root() / "out");
    std::filesystem::create_directory(root() / "out");
    write_file(root() / "out" / "a.bin", old_export);
  }

  // The operation under test through the seam, with the runner's options.
  ProcessResult run_through_seam(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {utf8_of(beside_this_program(DERVALON_FAULT_RUNNER)), "--data-dir",
                               utf8_of(*program_dirs.data_dir())});
    if (GetParam().no_tmpfile) argv.emplace_back("--no-unnamed");
    const std::string operation = GetParam().operation;
    if (operation == "import") {
      for (const std::string& arg :
           {std::string("import"), utf8_of(root() / "in" / "c.bin"), std::string(passphrase)}) {
        argv.push_back(arg);
      }
    } else if (operation == "export") {
      for (const std::string& arg : {std::string("export"), ids["a.bin"], std::string(passphrase),
                                     utf8_of(root() / "out")}) {
        argv.push_back(arg);
      }
    } else {
      argv.emplace_back("delete");
      argv.push_back(ids["a.bin"]);
    }
    // The runner is given its folders and needs no variables.
    Process process(argv, {}, "", root() / "scratch");
    auto result = process.wait();
    if (result.exit_code == FaultyFileSystem::stopped_exit_code) result.exit_code = -1;
    // The runner's standard output is a text stream, which ends lines with CR LF on Windows.
    std::erase(result.out, '\r');
    return result;
  }

  // The operation under test in dervalon-cli, with the shim's settings added.
  ProcessResult run_operation(const std::map<std::string, std::string>& shim) {
#ifdef DERVALON_FAULT_SHIM
    auto run_env = env;
    run_env.insert(shim.begin(), shim.end());
    run_env["LD_PRELOAD"] = DERVALON_FAULT_SHIM;
    if (GetParam().no_tmpfile) run_env["DERVALON_FAULT_NO_TMPFILE"] = "1";
    const std::string operation = GetParam().operation;
    std::string command = "vault_delete";
    std::string input = R"({"id":")" + ids["a.bin"] + "\"}";
    if (operation == "import") {
      command = "vault_import_file";
      input = R"({"path":")" + (root() / "in" / "c.bin").string() + R"(","passphrase":")" +
              passphrase + "\"}";
    } else if (operation == "export") {
      command = "vault_export_file";
      input = R"({"id":")" + ids["a.bin"] + R"(","passphrase":")" + passphrase +
              R"(","destinationDir":")" + (root() / "out").string() + R"(","overwrite":true})";
    }
    Process process({DERVALON_CLI, command}, run_env, input, root() / "scratch");
    return process.wait();
#else
    ADD_FAILURE() << "no preloaded shim on this platform (" << shim.size() << " settings)";
    return {};
#endif
  }

  // Checks everything a run with the Nth call faulty must leave; `call` names it.
  void check_after(const ProcessResult& result, const std::string& call) {
    const std::string operation = GetParam().operation;
    const bool killed = result.exit_code == -1;
    const bool succeeded = result.exit_code == 0;

    // A hidden file in the destination is this user's alone until it holds the
    // whole document, flushed (its final mode comes just before the rename).
    for (const auto& name : list_folder(root() / "out")) {
      const auto others = std::filesystem::perms::group_all | std::filesystem::perms::others_all;
      const auto path = root() / "out" / name;
      if (name.starts_with(".") &&
          (std::filesystem::status(path).permissions() & others) != std::filesystem::perms::none) {
        EXPECT_EQ(read_file(path), documents["a.bin"]) << call << ": " << name;
      }
    }

    const auto next = vault::vault_list(program_dirs);
    ASSERT_TRUE(next) << call << ": " << next.error();
    std::map<std::string, std::string> listed;  // id -> name
    for (const auto& record : *next) listed[record.id] = record.name;

    // The reply matches the disk.
    if (operation == "import") {
      const bool added = listed.size() == 3;
      EXPECT_TRUE(listed.size() == 2 || added) << call;
      if (!killed) {
        EXPECT_EQ(added, succeeded) << call << ": " << result.out;
      }
      if (succeeded) {
        EXPECT_TRUE(listed.contains(result.out.substr(7, 36))) << result.out;
      }
      if (changes_source(GetParam())) {
        EXPECT_TRUE(succeeded || result.out == "Dosya okunurken değişti: c.bin\n")
            << call << ": " << result.out;
        EXPECT_FALSE(succeeded && must_fail) << call << ": " << result.out;
      }
    } else if (operation == "delete") {
      const bool removed = !listed.contains(ids["a.bin"]);
      EXPECT_TRUE(listed.contains(ids["b.bin"])) << call;
      if (!killed) {
        EXPECT_EQ(removed, succeeded) << call << ": " << result.out;
      }
    } else {
      EXPECT_EQ(listed.size(), 2u) << call;
      const std::string written = read_file(root() / "out" / "a.bin");
      const bool replaced = written == documents["a.bin"];
      EXPECT_TRUE(replaced || written == old_export) << call;
      if (!killed) {
        EXPECT_EQ(replaced, succeeded) << call << ": " << result.out;
      }
      if (succeeded) {
        EXPECT_EQ(result.out, "\"" + utf8_of(root() / "out" / "a.bin") + "\"\n");
      }
    }

    // Only the index and the listed records' sealed files remain, and nothing
    // hidden in the destination folder.
    std::set<std::string> expected_names = {"index.json"};
    for (const auto& [id, name] : listed) expected_names.insert(id + ".vault");
    const auto names = vault_files(vault());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected_names) << call;
    for (const auto& name : list_folder(root() / "out")) EXPECT_EQ(name, "a.bin") << call;

    // Every listed record exports to its original bytes. A record and sealed
    // file identical to those of the starting vault export as they did then;
    // any other is exported for real.
    for (const auto& [id, name] : listed) {
      const auto sealed = vault() / (id + ".vault");
      const auto before = root() / "baseline" / "vault" / (id + ".vault");
      if (std::filesystem::exists(before) && read_file(sealed) == read_file(before)) continue;
      const auto check = root() / "check";
      std::filesystem::remove_all(check);
      std::filesystem::create_directory(check);
      const auto exported = vault::vault_export_file(program_dirs, id, passphrase, utf8_of(check));
      ASSERT_TRUE(exported) << call << ": " << exported.error();
      const std::string content = read_file(check / name);
      EXPECT_TRUE(content == documents[name] || (name == "c.bin" && content == changed_source))
          << call << ": " << name;
      std::filesystem::remove_all(check);
    }

    // No document's bytes outside the sources and a completed export.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root())) {
      if (!entry.is_regular_file()) continue;
      const auto& path = entry.path();
      if (path.parent_path() == root() / "in" || path == root() / "out" / "a.bin") continue;
      const std::string content = read_file(path);
      for (const auto& [name, bytes] : documents) {
        EXPECT_EQ(content.find(bytes.substr(0, 64)), std::string::npos)
            << call << ": " << path << " holds " << name;
      }
    }
  }

  TempDirs dirs;
  const ProgramDirs program_dirs{dirs.root() / "home", dirs.root() / "run"};
  std::map<std::string, std::string> env;
  std::map<std::string, std::string> documents;
  std::map<std::string, std::string> ids;
  std::string baseline_index;
  const std::string old_export = "eski içerik";
  std::string changed_source;  // c.bin after the change of the run, if any
  bool must_fail = false;      // the change came after the import first looked at c.bin
};

TEST_P(FaultInjection, EveryCallFailsOrDiesInTurnAndTheVaultStaysWhole) {
  const Scenario& scenario = GetParam();
  const auto trace = root() / "trace";
  restore();
  if (std::string_view(scenario.action) == "step") {
    // The process stops at each step the vault names, inside the file
    // system's own calls too (between the two halves of a rename, say).
    ASSERT_EQ(run_through_seam({"--trace-steps", utf8_of(trace)}).exit_code, 0);
    const auto steps = read_lines(trace);
    ASSERT_FALSE(steps.empty());
    for (const std::string& step : std::set<std::string>(steps.begin(), steps.end())) {
      restore();
      const auto result = run_through_seam({"--stop-at-step", step});
      EXPECT_EQ(result.exit_code, -1) << step << " was not reached";
      check_after(result, "step " + step);
      if (HasFailure()) break;
    }
    return;
  }
  const auto clean = scenario.seam ? run_through_seam({"--trace", utf8_of(trace)})
                                   : run_operation({{"DERVALON_FAULT_TRACE", trace.string()}});
  ASSERT_EQ(clean.exit_code, 0) << clean.out << clean.err;
  const auto calls = read_lines(trace);
  ASSERT_GT(calls.size(), 10u);

  // A change of the source is tried before every call from the source's opening
  // to the rename that names the sealed file. Between the import's first look at
  // the opened file and its last, any change must make it fail.
  std::size_t first = 1;
  std::size_t last = calls.size();
  std::size_t looked = calls.size() + 1;
  std::size_t checked = 0;
  if (changes_source(scenario)) {
    const std::string source = "open_file " + (root() / "in" / "c.bin").string();
    first =
        static_cast<std::size_t>(std::find(calls.begin(), calls.end(), source) - calls.begin()) + 2;
    ASSERT_LE(first, calls.size()) << "the source is never opened";
    looked = first;
    while (looked <= calls.size() && !calls[looked - 1].starts_with("info ")) ++looked;
    last = first;
    while (last <= calls.size() && !calls[last - 1].starts_with("rename ")) ++last;
    ASSERT_LE(last, calls.size()) << "the sealed file is never renamed";
    for (std::size_t n = looked + 1; n < last; ++n) {
      if (calls[n - 1].starts_with("info ")) checked = n;
    }
    ASSERT_GT(checked, looked) << "the source is looked at only once";
  }

  for (std::size_t n = first; n <= last; ++n) {
    restore();
    const std::string call = "call " + std::to_string(n) + " (" + calls[n - 1] + ")";
    ProcessResult result;
    changed_source.clear();
    must_fail = false;
    if (changes_source(scenario)) {
      result = run_through_seam({"--change-at", std::to_string(n), "--change", scenario.action});
      changed_source = read_file(root() / "in" / "c.bin");
      must_fail = n > looked && n <= checked;
    } else if (scenario.seam) {
      const std::string action =
          std::string_view(scenario.action) == "kill" ? "stop" : scenario.action;
      result = run_through_seam({"--fault-at", std::to_string(n), "--action", action});
    } else {
      result = run_operation(
          {{"DERVALON_FAULT_AT", std::to_string(n)}, {"DERVALON_FAULT_ACTION", scenario.action}});
    }
    if (std::string_view(scenario.action) == "kill") {
      EXPECT_EQ(result.exit_code, -1) << call << " was not reached";
    }
    check_after(result, call);
    write_file(root() / "in" / "c.bin", documents["c.bin"]);
    if (HasFailure()) break;  // one broken call tells enough
  }
}

std::vector<Scenario> scenarios() {
  std::vector<Scenario> all;
#ifdef DERVALON_FAULT_SHIM
  const bool with_shim = true;
#else
  const bool with_shim = false;
#endif
  for (const bool seam : {false, true}) {
    if (!seam && !with_shim) continue;
    for (const char* operation : {"import", "export", "delete"}) {
      for (const char* action : {"eio", "enospc", "kill"}) {
        // Through the seam, only the path without unnamed files, which is also the
        // only one on systems that have none; the shim covers the other.
        for (const bool no_tmpfile : {false, true}) {
          if (!seam || no_tmpfile) all.push_back({seam, operation, action, no_tmpfile});
        }
      }
    }
  }
  for (const char* change : {"grow", "shrink", "rewrite"})
    all.push_back({true, "import", change, false});
  for (const char* operation : {"import", "export", "delete"})
    all.push_back({true, operation, "step", false});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultInjection, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& param_info) {
                           return std::string(param_info.param.seam ? "Seam_" : "Shim_") +
                                  param_info.param.operation + "_" + param_info.param.action +
                                  (param_info.param.no_tmpfile ? "_NoTmpfile" : "");
                         });

}  // namespace
}  // namespace dervalon::test

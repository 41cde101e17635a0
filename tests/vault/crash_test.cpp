// Stops a vault command at each point where its files change, as a crash or a
// power cut would, and checks what is left: the index always loads and every
// listed document still exports.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "support/temp_dirs.hpp"
#include "vault/operations.hpp"
#include "vault/step_hook.hpp"

namespace dervalon::vault {
namespace {

constexpr std::string_view passphrase = "çökme testi parolası";

// "name" kills at the first time the step is reached, "name#2" at the second.
std::string crash_step;
int crash_countdown = 1;

void kill_at_step(std::string_view step) {
  if (step == crash_step && --crash_countdown == 0) ::raise(SIGKILL);
}

// Runs `operation` in a child process that is killed at `step`; returns whether
// the child really died there.
template <typename Operation>
bool run_until_killed(const std::string& step, Operation operation) {
  const pid_t child = ::fork();
  if (child == 0) {
    crash_step = step.substr(0, step.find('#'));
    crash_countdown =
        step.find('#') == std::string::npos ? 1 : std::stoi(step.substr(step.find('#') + 1));
    detail::set_step_hook(kill_at_step);
    operation();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class CrashConsistency : public ::testing::TestWithParam<std::pair<const char*, const char*>> {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dirs.root() / "in");
    std::filesystem::create_directory(dirs.root() / "out");
    for (const auto& [name, content] : std::map<std::string, std::string>{
             {"a.txt", "birinci belge"}, {"b.txt", std::string(300'000, 'b')}}) {
      const auto path = dirs.root() / "in" / name;
      test::write_file(path, content);
      contents[name] = content;
      auto record = vault_import_file(dirs, path.string(), passphrase);
      ASSERT_TRUE(record);
      ids.push_back(record->id);
    }
    test::write_file(dirs.root() / "in" / "c.txt", std::string(700'000, 'c'));
    contents["c.txt"] = std::string(700'000, 'c');
  }

  void expect_consistent() {
    const auto records = vault_list(dirs);
    ASSERT_TRUE(records) << records.error();
    // The command after the crash removed what it left: no hidden file with a
    // document in it remains in the destination folder, and no sealed file
    // without a record remains in the vault.
    for (const auto& name : test::list_folder(dirs.root() / "out")) {
      EXPECT_FALSE(name.starts_with(".")) << name;
    }
    std::size_t sealed_files = 0;
    for (const auto& name : test::vault_files(dirs.vault()))
      sealed_files += name.ends_with(".vault");
    EXPECT_EQ(sealed_files, records->size());
    for (const VaultMeta& record : *records) {
      const auto path =
          vault_export_file(dirs, record.id, passphrase, (dirs.root() / "out").string());
      ASSERT_TRUE(path) << record.name << ": " << path.error();
      EXPECT_EQ(test::read_file(*path), contents[record.name]);
    }
    // Nothing half-written is left under a name the vault uses.
    for (const auto& name : test::vault_files(dirs.vault())) {
      EXPECT_TRUE(name == "index.json" || name.ends_with(".vault")) << name;
    }
  }

  test::TempDirs dirs;
  std::map<std::string, std::string> contents;
  std::vector<std::string> ids;
};

TEST_P(CrashConsistency, IndexLoadsAndListedDocumentsExport) {
  const auto [operation, step] = GetParam();
  const bool killed = run_until_killed(step, [&] {
    if (std::string_view(operation) == "import") {
      (void)vault_import_file(dirs, (dirs.root() / "in" / "c.txt").string(), passphrase);
    } else if (std::string_view(operation) == "export") {
      (void)vault_export_file(dirs, ids[1], passphrase, (dirs.root() / "out").string());
    } else {
      (void)vault_delete(dirs, ids[1]);
    }
  });
  ASSERT_TRUE(killed) << operation << " never reached " << step;
  expect_consistent();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CrashConsistency,
    ::testing::Values(std::pair{"import", "import-sealed-staged"},
                      std::pair{"import", "staged-linked"},
                      std::pair{"import", "import-sealed-committed"},
                      std::pair{"import", "index-staged"}, std::pair{"import", "staged-linked#2"},
                      std::pair{"export", "staged-linked"}, std::pair{"delete", "index-staged"},
                      std::pair{"delete", "staged-linked"},
                      std::pair{"delete", "delete-index-saved"}),
    [](const auto& param_info) {
      std::string name = std::string(param_info.param.first) + "_" + param_info.param.second;
      std::replace(name.begin(), name.end(), '-', '_');
      std::replace(name.begin(), name.end(), '#', '_');
      return name;
    });

}  // namespace
}  // namespace dervalon::vault

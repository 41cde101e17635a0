/*
 * Checks how the index is kept on disk and how the application's folders are chosen. load_index
 * and save_index work through the folders a TempDirs object names, and the tests look at file
 * modes, leftovers and failure texts as well as the records. XdgAppDirs derives its data and
 * runtime folders from environment variables, which ScopedEnv sets for a scope and then puts back.
 * Those variables belong to the whole process, so these tests must not run on parallel threads.
 */
#include "vault/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "support/temp_dirs.hpp"

namespace dervalon::vault {
namespace {

using test::read_file;
using test::TempDirs;
using test::write_file;

TEST(Store, FirstLoadCreatesAPrivateVaultFolderAndNoIndex) {
  TempDirs dirs;
  const auto records = load_index(dirs);
  ASSERT_TRUE(records) << records.error();
  // A missing index is no failure and reads as no records; the load makes the folder but not the
  // file.
  EXPECT_TRUE(records->empty());
  struct stat info {};
  ASSERT_EQ(::stat(dirs.vault().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(dirs.index()));
}

TEST(Store, SavesAtomicallyWithPrivateModeAndNothingElse) {
  TempDirs dirs;
  const std::vector<VaultMeta> records = {
      {"id-1", "ş.txt", 0, "unix:1", "s", "i", "h", "id-1.vault"}};
  ASSERT_TRUE(save_index(dirs, records));
  // The second save meets an existing index, so the checks below cover replacing as well as
  // creating.
  ASSERT_TRUE(save_index(dirs, records));
  EXPECT_EQ(test::vault_files(dirs.vault()), std::vector<std::string>{"index.json"});
  struct stat info {};
  ASSERT_EQ(::stat(dirs.index().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(read_file(dirs.index()).find("\"name\": \"ş.txt\""), std::string::npos);
  EXPECT_EQ(load_index(dirs).value(), records);
  ASSERT_TRUE(save_index(dirs, {}));
  EXPECT_EQ(read_file(dirs.index()), "[]");
}

TEST(Store, ReportsUnreadableIndexes) {
  TempDirs dirs;
  ASSERT_TRUE(load_index(dirs));
  // 0xC3 opens a two-byte UTF-8 sequence, and 0x28 cannot continue it.
  write_file(dirs.index(), "[\"\xC3\x28\"]");
  EXPECT_EQ(load_index(dirs).error(), "stream did not contain valid UTF-8");
  // An empty file is a fault, unlike a missing one, which reads as an empty index.
  write_file(dirs.index(), "");
  EXPECT_EQ(load_index(dirs).error(), "EOF while parsing a value at line 1 column 0");
  std::filesystem::remove(dirs.index());
  std::filesystem::create_directory(dirs.index());
  EXPECT_EQ(load_index(dirs).error(), "Is a directory (os error 21)");
  dirs.make_unknown();
  EXPECT_EQ(load_index(dirs).error(), "unknown path");
  EXPECT_EQ(save_index(dirs, {}).error(), "unknown path");
}

TEST(Store, StampsAndJoins) {
  EXPECT_TRUE(std::regex_match(unix_stamp(), std::regex("unix:[1-9][0-9]{9,}")));
  EXPECT_EQ(join_file_name("/a/b", "c.txt"), "/a/b/c.txt");
  EXPECT_EQ(join_file_name("/a/b/", "c.txt"), "/a/b/c.txt");
  for (const std::string& bad :
       std::vector<std::string>{"", ".", "..", "a/b", "../x", std::string("a\0b", 3)}) {
    EXPECT_FALSE(is_bare_file_name(bad)) << bad;
  }
  // Dots are refused only as the exact names "." and "..", so "..a" passes, and a backslash is an
  // ordinary character in a Linux file name.
  for (const std::string& good : std::vector<std::string>{"a", "..a", "a b.txt", "a\\b", "ş"}) {
    EXPECT_TRUE(is_bare_file_name(good)) << good;
  }
}

// Sets environment variables for one test and restores them afterwards.
class ScopedEnv {
 public:
  // Keeps the name's pointer, not a copy, so the name must outlive the object, as a literal does.
  // A null value unsets the variable.
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    // Copied, because the pointer from getenv may not survive the setenv or unsetenv that follows.
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (m_old) {
      ::setenv(m_name, m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }

 private:
  const char* m_name;
  // Without a value the variable was unset before, which is not the same as set to an empty
  // string.
  std::optional<std::string> m_old;
};

TEST(XdgAppDirs, FollowsTheBaseDirectoryRules) {
  struct Case {
    const char* xdg_data_home;
    const char* home;
    std::string expected;
  };
  // An empty or relative XDG_DATA_HOME counts as unset and leads to HOME; a missing or relative
  // HOME then leaves no folder to choose.
  const Case cases[] = {
      {"/xdg/data", "/home/u", "/xdg/data/app.test"},
      {"relative/data", "/home/u", "/home/u/.local/share/app.test"},
      {nullptr, "/home/u", "/home/u/.local/share/app.test"},
      {"", "/home/u", "/home/u/.local/share/app.test"},
      {nullptr, nullptr, "unknown path"},
      {nullptr, "relative", "unknown path"},
  };
  // Made once, before the loop sets any variable, so data_dir has to read the environment on each
  // call.
  const XdgAppDirs dirs("app.test");
  for (const Case& c : cases) {
    const ScopedEnv data("XDG_DATA_HOME", c.xdg_data_home);
    const ScopedEnv home("HOME", c.home);
    const auto folder = dirs.data_dir();
    EXPECT_EQ(folder ? folder->string() : folder.error(), c.expected);
  }
}

TEST(XdgAppDirs, RuntimeFolderIsPrivate) {
  TempDirs temp;
  const ScopedEnv runtime("XDG_RUNTIME_DIR", temp.root().c_str());
  const XdgAppDirs dirs("app.test");
  const auto folder = dirs.runtime_dir();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, temp.root() / "app.test");
  struct stat info {};
  ASSERT_EQ(::stat(folder->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // A folder that others may write to is refused.
  ::chmod(folder->c_str(), 0777);
  EXPECT_FALSE(dirs.runtime_dir());
}

TEST(XdgAppDirs, RuntimeFolderFallsBackToTheUsersStateFolderNeverTheCache) {
  TempDirs temp;
  const auto& root = temp.root();
  std::filesystem::create_directory(root / "open");
  ::chmod((root / "open").c_str(), 0777);
  std::filesystem::create_directory(root / "home");
  std::filesystem::create_directory(root / "cache");
  struct Case {
    const char* what;
    std::string runtime;  // XDG_RUNTIME_DIR, "" for unset
    std::string state;    // XDG_STATE_HOME, "" for unset
    std::string expected;
  };
  const std::string open = (root / "open").string();
  const std::string state = (root / "state").string();
  const std::string cache = (root / "cache").string();
  const std::string home = (root / "home").string();
  // The state folder is not made beforehand, so runtime_dir must create the parents of run too. In
  // the last two cases HOME supplies the folder.
  const Case cases[] = {
      {"no runtime folder", "", state, state + "/app.test/run"},
      {"one that others may enter", open, state, state + "/app.test/run"},
      {"a relative one", "relative", state, state + "/app.test/run"},
      {"a missing one", (root / "gone").string(), state, state + "/app.test/run"},
      {"no state folder set either", "", "", home + "/.local/state/app.test/run"},
      {"a relative state folder", "", "relative", home + "/.local/state/app.test/run"},
  };
  const ScopedEnv home_env("HOME", home.c_str());
  // The web processes may write in the cache folder: the run folder is never in it.
  const ScopedEnv cache_env("XDG_CACHE_HOME", cache.c_str());
  const XdgAppDirs dirs("app.test");
  for (const Case& c : cases) {
    const ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime.empty() ? nullptr : c.runtime.c_str());
    const ScopedEnv state_env("XDG_STATE_HOME", c.state.empty() ? nullptr : c.state.c_str());
    const auto folder = dirs.runtime_dir();
    ASSERT_TRUE(folder) << c.what << ": " << folder.error();
    EXPECT_EQ(folder->string(), c.expected) << c.what;
    struct stat info {};
    ASSERT_EQ(::stat(folder->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << c.what;
  }
  // Neither the named cache folder nor the default one under HOME may be touched by the cases
  // above.
  EXPECT_TRUE(std::filesystem::is_empty(root / "cache"));
  EXPECT_FALSE(std::filesystem::exists(root / "home" / ".cache"));
  // A run folder someone else's link or an open folder stands in for is refused.
  const ScopedEnv no_runtime("XDG_RUNTIME_DIR", nullptr);
  const ScopedEnv state_env("XDG_STATE_HOME", state.c_str());
  // The cases above left a real folder under this name, and a link cannot be made while it is
  // there; remove can delete it because it is empty.
  std::filesystem::remove(root / "state" / "app.test" / "run");
  std::filesystem::create_directory_symlink(open, root / "state" / "app.test" / "run");
  const auto linked = dirs.runtime_dir();
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), "Çalışma klasörü güvenli değil: " + state + "/app.test/run");
}

}  // namespace
}  // namespace dervalon::vault

// Where the guard's lock and socket go on a Linux desktop: the session's runtime folder,
// else a private folder in the user's state folder, never the cache folder.
#include "shell/platform/linux/run_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dirs.hpp"

namespace dervalon::shell {
namespace {

// Sets or, for nullptr, unsets an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (m_old) {
      ::setenv(m_name.c_str(), m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name.c_str());
    }
  }

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

TEST(InstanceRunFolder, TheSessionsRuntimeFolderElseAPrivateStateFolderNeverTheCache) {
  test::TempDirs temp;
  const auto& root = temp.root();
  for (const char* name : {"runtime", "open", "home", "state", "cache"}) {
    std::filesystem::create_directory(root / name);
  }
  ::chmod((root / "runtime").c_str(), 0700);
  ::chmod((root / "open").c_str(), 0777);
  const std::string runtime = (root / "runtime").string();
  const std::string open = (root / "open").string();
  const std::string home = (root / "home").string();
  const std::string state = (root / "state").string();
  const std::string cache = (root / "cache").string();
  struct Case {
    const char* what;
    std::string runtime;  // XDG_RUNTIME_DIR, "" for unset
    std::string state;    // XDG_STATE_HOME, "" for unset
    std::string expected;
  };
  const Case cases[] = {
      {"a private runtime folder", runtime, state, runtime + "/app.test"},
      {"no runtime folder", "", state, state + "/app.test/run"},
      {"one that others may enter", open, state, state + "/app.test/run"},
      {"a relative one", "relative", state, state + "/app.test/run"},
      {"a missing one", (root / "gone").string(), state, state + "/app.test/run"},
      {"no state folder set either", "", "", home + "/.local/state/app.test/run"},
      {"a relative state folder", "", "relative", home + "/.local/state/app.test/run"},
  };
  const ScopedEnv home_env("HOME", home.c_str());
  const ScopedEnv cache_env("XDG_CACHE_HOME", cache.c_str());
  for (const Case& c : cases) {
    const ScopedEnv runtime_env("XDG_RUNTIME_DIR", c.runtime.empty() ? nullptr : c.runtime.c_str());
    const ScopedEnv state_env("XDG_STATE_HOME", c.state.empty() ? nullptr : c.state.c_str());
    const auto folder = instance_run_folder("app.test");
    ASSERT_TRUE(folder) << c.what << ": " << folder.error();
    EXPECT_EQ(folder->string(), c.expected) << c.what;
    struct stat info {};
    ASSERT_EQ(::lstat(folder->c_str(), &info), 0) << c.what;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << c.what;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << c.what;
    // The web processes may write in the cache folder: the guard's folder is not in it,
    // nor in the cache folder's default place.
    for (const std::string& cache_folder : {cache, home + "/.cache"}) {
      EXPECT_FALSE(folder->string().starts_with(cache_folder + "/")) << c.what;
    }
  }
  // Nothing was made in the cache folder.
  EXPECT_TRUE(std::filesystem::is_empty(root / "cache"));
  EXPECT_FALSE(std::filesystem::exists(root / "home" / ".cache"));
}

TEST(InstanceRunFolder, AFolderOthersMayEnterOrALinkIsRefused) {
  test::TempDirs temp;
  const auto& root = temp.root();
  std::filesystem::create_directory(root / "open");
  ::chmod((root / "open").c_str(), 0777);
  const std::string state = (root / "state").string();
  const ScopedEnv runtime_env("XDG_RUNTIME_DIR", nullptr);
  const ScopedEnv state_env("XDG_STATE_HOME", state.c_str());
  const auto run = root / "state" / "app.test" / "run";
  ASSERT_TRUE(instance_run_folder("app.test"));

  // Another user's link, or a folder made open, in place of the run folder.
  std::filesystem::remove(run);
  std::filesystem::create_directory_symlink(root / "open", run);
  const auto linked = instance_run_folder("app.test");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), "Çalışma klasörü güvenli değil: " + run.string());
  std::filesystem::remove(run);
  std::filesystem::create_directory(run);
  ::chmod(run.c_str(), 0755);
  const auto open = instance_run_folder("app.test");
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error(), "Çalışma klasörü güvenli değil: " + run.string());
}

}  // namespace
}  // namespace dervalon::shell

#include "shell/platform/linux/run_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/error_text.hpp"

namespace dervalon::shell {
namespace {

// An environment variable that holds an absolute path, or an empty path: the XDG rules
// ignore relative values.
std::filesystem::path absolute_env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return std::filesystem::path(value);
}

// Whether `dir` is a folder (not a link) of this user that no one else may enter.
bool is_private_folder(const std::filesystem::path& dir) {
  struct stat info {};
  return ::lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

// Makes the folder `dir` with mode 0700 unless something of that name is there already.
std::expected<void, std::string> make_folder(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(base::io_error_text(errno) + ": " + dir.string());
  }
  return {};
}

}  // namespace

std::expected<std::filesystem::path, std::string> instance_run_folder(std::string_view identifier) {
  std::filesystem::path dir;
  if (auto runtime = absolute_env_path("XDG_RUNTIME_DIR");
      !runtime.empty() && is_private_folder(runtime)) {
    dir = runtime / identifier;
  } else {
    std::filesystem::path state = absolute_env_path("XDG_STATE_HOME");
    if (state.empty()) {
      const auto home = absolute_env_path("HOME");
      if (home.empty()) return std::unexpected(std::string("unknown path"));
      if (auto made = make_folder(home / ".local"); !made) return std::unexpected(made.error());
      state = home / ".local" / "state";
    }
    for (const auto& folder : {state, state / identifier}) {
      if (auto made = make_folder(folder); !made) return std::unexpected(made.error());
    }
    dir = state / identifier / "run";
  }
  if (auto made = make_folder(dir); !made) return std::unexpected(made.error());
  if (!is_private_folder(dir)) {
    return std::unexpected("Çalışma klasörü güvenli değil: " + dir.string());
  }
  return dir;
}

}  // namespace dervalon::shell

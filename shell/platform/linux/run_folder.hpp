// Where the single-instance guard keeps its lock and socket on a Linux desktop.
//
// The session's runtime folder, $XDG_RUNTIME_DIR/{identifier}, when $XDG_RUNTIME_DIR is
// a folder of this user that no one else may enter. Without one, a folder of the
// program's own in the user's state folder: $XDG_STATE_HOME/{identifier}/run, else
// $HOME/.local/state/{identifier}/run. Not the cache folder, which WebKit's sandbox
// gives the web processes to write in, so that a page that breaks into its web process
// cannot reach the guard's files; and not a name under /tmp, which another user could
// create first. Each folder made here has mode 0700, and the one returned must be a
// folder (not a link) of this user that no one else may enter.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "vault/app_dirs.hpp"

namespace dervalon::shell {

// The guard's folder as above, made when missing, or a failure text.
[[nodiscard]] std::expected<std::filesystem::path, std::string> instance_run_folder(
    std::string_view identifier);

// The program's folders as `dirs` gives them, but for the runtime folder, which is
// instance_run_folder(): what the program hands the guard.
class InstanceDirs final : public vault::AppDirs {
 public:
  InstanceDirs(const vault::AppDirs& dirs, std::string_view identifier)
      : m_dirs(dirs), m_identifier(identifier) {}
  [[nodiscard]] std::expected<std::filesystem::path, std::string> data_dir() const override {
    return m_dirs.data_dir();
  }
  [[nodiscard]] std::expected<std::filesystem::path, std::string> runtime_dir() const override {
    return instance_run_folder(m_identifier);
  }

 private:
  const vault::AppDirs& m_dirs;
  std::string m_identifier;
};

}  // namespace dervalon::shell

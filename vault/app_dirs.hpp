// The per-user folders the program works in.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "vault/fs/file_system.hpp"

namespace dervalon::vault {

// Where the application keeps its per-user data and its private runtime files.
// Each call resolves the folder afresh; nothing is cached.
class AppDirs {
 public:
  virtual ~AppDirs() = default;
  // The per-user application data folder (not created here), or "unknown path".
  [[nodiscard]] virtual std::expected<std::filesystem::path, std::string> data_dir() const = 0;
  // A private (mode 0700, owned by this user) folder for locks and sockets,
  // created when missing, or a failure text.
  [[nodiscard]] virtual std::expected<std::filesystem::path, std::string> runtime_dir() const = 0;
  // The file system the vault works through: the platform's own, unless a test
  // puts another in its place.
  [[nodiscard]] virtual fs::FileSystem& file_system() const { return fs::system_file_system(); }
};

// The XDG Base Directory rules of a Linux desktop:
//   data:    $XDG_DATA_HOME/{identifier}, else $HOME/.local/share/{identifier};
//   runtime: $XDG_RUNTIME_DIR/{identifier} when $XDG_RUNTIME_DIR is a private
//            folder of this user, else $XDG_STATE_HOME/{identifier}/run, else
//            $HOME/.local/state/{identifier}/run (each created with mode 0700);
//            never in the cache folder, which the web processes may write in.
// Relative values of the variables are ignored, as the XDG rules require.
class XdgAppDirs final : public AppDirs {
 public:
  explicit XdgAppDirs(std::string_view identifier) : m_identifier(identifier) {}
  [[nodiscard]] std::expected<std::filesystem::path, std::string> data_dir() const override;
  [[nodiscard]] std::expected<std::filesystem::path, std::string> runtime_dir() const override;

 private:
  std::string m_identifier;
};

// The known folders of Windows:
//   data:    the roaming application-data folder (FOLDERID_RoamingAppData)\{identifier};
//   runtime: the local application-data folder (FOLDERID_LocalAppData)\{identifier},
//            created when missing and checked to be this user's folder.
class KnownFolderAppDirs final : public AppDirs {
 public:
  explicit KnownFolderAppDirs(std::string_view identifier) : m_identifier(identifier) {}
  [[nodiscard]] std::expected<std::filesystem::path, std::string> data_dir() const override;
  [[nodiscard]] std::expected<std::filesystem::path, std::string> runtime_dir() const override;

 private:
  std::string m_identifier;
};

// The folders of the system the program runs on.
#ifdef _WIN32
using SystemAppDirs = KnownFolderAppDirs;
#else
using SystemAppDirs = XdgAppDirs;
#endif

}  // namespace dervalon::vault

#include <unistd.h>

#include <cstdlib>

#include "vault/app_dirs.hpp"

namespace dervalon::vault {
namespace {

// An environment variable that holds an absolute path, or an empty path.
std::filesystem::path absolute_env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return std::filesystem::path(value);
}

}  // namespace

std::expected<std::filesystem::path, std::string> XdgAppDirs::data_dir() const {
  if (auto xdg = absolute_env_path("XDG_DATA_HOME"); !xdg.empty()) return xdg / m_identifier;
  if (auto home = absolute_env_path("HOME"); !home.empty()) {
    return home / ".local" / "share" / m_identifier;
  }
  return std::unexpected(std::string("unknown path"));
}

std::expected<std::filesystem::path, std::string> XdgAppDirs::runtime_dir() const {
  std::filesystem::path dir;
  if (auto xdg = absolute_env_path("XDG_RUNTIME_DIR"); !xdg.empty()) {
    dir = xdg / m_identifier;
  } else {
    // Without a session runtime folder, fall back to a per-user folder in /tmp.
    // Anyone may create names there, so the folder's owner and mode are checked.
    dir = std::filesystem::path("/tmp") / (m_identifier + "-" + std::to_string(::getuid()));
  }
  fs::FileSystem& files = file_system();
  if (auto created = files.create_folder(fs::at_path, dir.string());
      !created && created.error().kind != fs::ErrorKind::exists) {
    return fs::text_of(created.error());
  }
  auto info = files.info_at(fs::at_path, dir.string(), fs::Follow::no);
  if (!info) return fs::text_of(info.error());
  if (info->kind != fs::Kind::folder || !info->owned_by_me || (info->mode & 077) != 0) {
    return std::unexpected("Çalışma klasörü güvenli değil: " + dir.string());
  }
  return dir;
}

}  // namespace dervalon::vault

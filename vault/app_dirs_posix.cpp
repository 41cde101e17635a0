#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "vault/app_dirs.hpp"

namespace dervalon::vault {
namespace {

// An environment variable that holds an absolute path, or an empty path.
std::filesystem::path absolute_env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return std::filesystem::path(value);
}

// Whether `dir` is a folder (not a link) of this user that no one else may enter.
bool is_private_folder(fs::FileSystem& files, const std::filesystem::path& dir) {
  auto info = files.info_at(fs::at_path, dir.string(), fs::Follow::no);
  return info && info->kind == fs::Kind::folder && info->owned_by_me && (info->mode & 077) == 0;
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
  fs::FileSystem& files = file_system();
  std::filesystem::path dir;
  if (auto xdg = absolute_env_path("XDG_RUNTIME_DIR");
      !xdg.empty() && is_private_folder(files, xdg)) {
    dir = xdg / m_identifier;
  } else {
    // Without a usable session runtime folder, a folder in the user's own state
    // folder: no one else can create it first, as anyone could a name in /tmp, and
    // it is not the cache folder, which WebKit's sandbox lets the web processes
    // write in.
    std::filesystem::path state = absolute_env_path("XDG_STATE_HOME");
    std::vector<std::filesystem::path> folders;
    if (state.empty()) {
      const auto home = absolute_env_path("HOME");
      if (home.empty()) return std::unexpected(std::string("unknown path"));
      folders.push_back(home / ".local");
      state = home / ".local" / "state";
    }
    folders.push_back(state);
    folders.push_back(state / m_identifier);
    for (const auto& folder : folders) {
      if (auto created = files.create_folder(fs::at_path, folder.string());
          !created && created.error().kind != fs::ErrorKind::exists) {
        return fs::text_of(created.error());
      }
    }
    dir = state / m_identifier / "run";
  }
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

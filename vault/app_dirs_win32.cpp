
/*
 * Resolves the per-user data and runtime folders on Windows by appending the identifier to a known
 * folder. The data path is only computed, while the runtime folder is also created and then
 * checked before it is returned.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "vault/app_dirs.hpp"

namespace dervalon::vault {
namespace {

// The known folder's path, or an empty path when the system has none for this user.
std::filesystem::path known_folder(const KNOWNFOLDERID& id) {
  wchar_t* path = nullptr;
  std::filesystem::path folder;
  // Copies the string into folder before the buffer is freed; the free runs on failure too, where
  // a null pointer is harmless.
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) folder = path;
  ::CoTaskMemFree(path);
  return folder;
}

// The identifier as a file name; it is ASCII (a reversed host name).
std::filesystem::path name_of(const std::string& identifier) {
  return std::filesystem::path(std::u8string(identifier.begin(), identifier.end()));
}

}  // namespace

std::expected<std::filesystem::path, std::string> KnownFolderAppDirs::data_dir() const {
  const std::filesystem::path roaming = known_folder(FOLDERID_RoamingAppData);
  if (roaming.empty()) return std::unexpected(std::string("unknown path"));
  return roaming / name_of(m_identifier);
}

std::expected<std::filesystem::path, std::string> KnownFolderAppDirs::runtime_dir() const {
  const std::filesystem::path local = known_folder(FOLDERID_LocalAppData);
  if (local.empty()) return std::unexpected(std::string("unknown path"));
  const std::filesystem::path dir = local / name_of(m_identifier);
  // Goes through UTF-8 because string() would convert to the active code page, which can't hold
  // every user name.
  const std::u8string utf8 = dir.u8string();
  const std::string path(utf8.begin(), utf8.end());
  fs::FileSystem& files = file_system();
  // A folder left by an earlier run is accepted here and judged by the checks below.
  if (auto created = files.create_folder(fs::at_path, path);
      !created && created.error().kind != fs::ErrorKind::exists) {
    return fs::text_of(created.error());
  }
  auto info = files.info_at(fs::at_path, path, fs::Follow::no);
  if (!info) return fs::text_of(info.error());
  if (info->kind != fs::Kind::folder || !info->owned_by_me) {
    return std::unexpected("Çalışma klasörü güvenli değil: " + path);
  }
  return dir;
}

}  // namespace dervalon::vault

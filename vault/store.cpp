#include "vault/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "vault/index_json.hpp"
#include "vault/io_error.hpp"
#include "vault/staged_file.hpp"
#include "vault/step_hook.hpp"
#include "vault/utf8.hpp"

namespace dervalon::vault {
namespace {

// Creates `path` and its missing parents with mode 0700.
std::expected<void, std::string> create_private_dirs(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return std::unexpected(io_error_text(EEXIST));
  }
  if (path.has_parent_path() && path.parent_path() != path) {
    if (auto parent = create_private_dirs(path.parent_path()); !parent) return parent;
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(io_error_text(errno));
  }
  return {};
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(io_error_text(errno));
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return std::unexpected(io_error_text(error));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

}  // namespace

std::expected<std::filesystem::path, std::string> vault_dir(const AppDirs& dirs) {
  auto data = dirs.data_dir();
  if (!data) return std::unexpected(data.error());
  std::filesystem::path path = *data / vault_folder_name;
  if (auto created = create_private_dirs(path); !created) return std::unexpected(created.error());
  return path;
}

std::expected<std::vector<VaultMeta>, std::string> load_index(const AppDirs& dirs) {
  auto folder = vault_dir(dirs);
  if (!folder) return std::unexpected(folder.error());
  const std::filesystem::path path = *folder / index_file_name;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::vector<VaultMeta>{};
  auto text = read_whole_file(path);
  if (!text) return std::unexpected(text.error());
  if (!is_valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return parse_index(*text);
}

std::expected<void, std::string> save_index(const AppDirs& dirs,
                                            std::span<const VaultMeta> records) {
  auto folder = vault_dir(dirs);
  if (!folder) return std::unexpected(folder.error());
  const std::string text = format_index(records);
  auto file = StagedFile::create(*folder);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
      !written) {
    return written;
  }
  detail::reached_step("index-staged");
  return file->commit(index_file_name, 0600);
}

std::string unix_stamp() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return "unix:" + std::to_string(seconds < 0 ? 0 : seconds);
}

std::string join_file_name(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool is_bare_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace dervalon::vault

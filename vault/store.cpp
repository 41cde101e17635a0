#include "vault/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "base/error_text.hpp"
#include "base/file_descriptor.hpp"
#include "base/utf8.hpp"
#include "vault/index_json.hpp"
#include "vault/staged_file.hpp"
#include "vault/step_hook.hpp"

namespace dervalon::vault {
namespace {

// Creates `path` and its missing parents with mode 0700.
std::expected<void, std::string> create_private_dirs(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return std::unexpected(base::io_error_text(EEXIST));
  }
  if (path.has_parent_path() && path.parent_path() != path) {
    if (auto parent = create_private_dirs(path.parent_path()); !parent) return parent;
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(base::io_error_text(errno));
  }
  return {};
}

// Room kept beyond the index's end for a save on a full disk: enough for an
// index twice as long as the current one.
std::uint64_t index_reserve(std::size_t index_length) {
  return std::max<std::uint64_t>(std::uint64_t{64} << 10, std::uint64_t{2} * index_length);
}

std::expected<std::string, std::string> read_whole_file(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(base::io_error_text(errno));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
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
  // Only an index that does not exist means an empty vault: any other failure
  // to read it must not let the next save replace the records it holds.
  auto fd = open_regular_file(*folder, index_file_name);
  if (!fd) {
    if (fd.error() == base::io_error_text(ENOENT)) return std::vector<VaultMeta>{};
    return std::unexpected(fd.error());
  }
  const base::FileDescriptor index(*fd);
  auto text = read_whole_file(index.get());
  if (!text) return std::unexpected(text.error());
  if (!base::is_valid_utf8(*text))
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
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
  file->reserve_beyond_end(index_reserve(text.size()));
  detail::reached_step("index-staged");
  return file->commit(index_file_name, 0600);
}

void release_index_reserve(const std::filesystem::path& folder) {
  const base::FileDescriptor fd(::open((folder / index_file_name).c_str(),
                                       O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  // Cutting a file to its own length drops the blocks allocated beyond its end.
  ::ftruncate(fd.get(), info.st_size);
}

std::expected<int, std::string> open_regular_file(const std::filesystem::path& folder,
                                                  const std::string& name) {
  const int fd =
      ::open((folder / name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(base::io_error_text(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(base::io_error_text(error));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    if (S_ISDIR(info.st_mode)) return std::unexpected(base::io_error_text(EISDIR));
    return std::unexpected(std::string(irregular_vault_file_text) + name);
  }
  return fd;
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
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace dervalon::vault

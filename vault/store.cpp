#include "vault/store.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/paths.hpp"
#include "vault/index_json.hpp"
#include "vault/index_text.hpp"
#include "vault/staged_file.hpp"
#include "vault/step_hook.hpp"

namespace dervalon::vault {
namespace {

// Creates `path` and its missing parents, each readable by this user alone, and
// makes each new folder durable in its parent: a folder whose entry is lost in a
// power cut takes everything written into it along.
std::expected<void, std::string> create_private_dirs(fs::FileSystem& files,
                                                     const std::filesystem::path& path) {
  // The missing folders, deepest first, up to the first that exists.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path folder = path;; folder = folder.parent_path()) {
    auto info = files.info_at(fs::at_path, base::path_to_utf8(folder), fs::Follow::yes);
    if (info) {
      if (info->kind == fs::Kind::folder) break;
      return std::unexpected(files.error_text(fs::ErrorKind::exists));
    }
    missing.push_back(folder);
    if (!folder.has_parent_path() || folder.parent_path() == folder) break;
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    if (auto created = files.create_folder(fs::at_path, folder->string()); !created) {
      // Another process may have made it meanwhile; then it made it durable too.
      if (created.error().kind == fs::ErrorKind::exists) continue;
      return fs::text_of(created.error());
    }
    std::filesystem::path parent = folder->parent_path();
    if (parent.empty()) parent = ".";
    auto parent_handle = fs::adopt(
        files, files.open_folder(fs::at_path, base::path_to_utf8(parent), fs::Follow::yes));
    if (!parent_handle) return fs::text_of(parent_handle.error());
    if (auto flushed = files.flush_folder(parent_handle->get()); !flushed) {
      return fs::text_of(flushed.error());
    }
  }
  return {};
}

// Room kept beyond the index's end for a save on a full disk: enough for an
// index twice as long as the current one.
std::uint64_t index_reserve(std::size_t index_length) {
  return std::max<std::uint64_t>(std::uint64_t{64} << 10, std::uint64_t{2} * index_length);
}

// The whole file, read into a buffer of the length the file had when opened
// and a little more, grown only if the file grows meanwhile: the spare bytes
// let the read that finds the end, and the padding the index reader asks for
// (index_text_padding), fit without moving a large index to a larger buffer.
std::expected<std::string, std::string> read_whole_file(fs::FileSystem& files, fs::Handle file) {
  auto info = files.info(file);
  if (!info) return fs::text_of(info.error());
  constexpr std::size_t spare = 4096;
  static_assert(spare > index_text_padding);
  std::string text;
  // The bytes are read over the buffer, so it is not cleared first. The size
  // given to the callback may be more than the one asked for (libstdc++ 12
  // passes the new capacity), so the one asked for is returned.
  const auto grow = [&](std::size_t size) {
    text.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
  };
  grow(static_cast<std::size_t>(info->size) + spare);
  std::size_t length = 0;
  for (;;) {
    if (length == text.size()) grow(text.size() + 65536);
    auto got = files.read_at(
        file, length,
        std::span(reinterpret_cast<std::uint8_t*>(text.data()) + length, text.size() - length));
    if (!got) return fs::text_of(got.error());
    if (*got == 0) break;
    length += *got;
  }
  text.resize(length);
  return text;
}

}  // namespace

std::expected<std::filesystem::path, std::string> vault_dir(const AppDirs& dirs) {
  auto data = dirs.data_dir();
  if (!data) return std::unexpected(data.error());
  std::filesystem::path path = *data / vault_folder_name;
  if (auto created = create_private_dirs(dirs.file_system(), path); !created) {
    return std::unexpected(created.error());
  }
  return path;
}

std::expected<std::vector<VaultMeta>, std::string> load_index(const AppDirs& dirs) {
  auto folder = vault_dir(dirs);
  if (!folder) return std::unexpected(folder.error());
  // Only an index that does not exist means an empty vault: any other failure
  // to read it must not let the next save replace the records it holds.
  fs::FileSystem& files = dirs.file_system();
  auto index = open_regular_file(files, *folder, index_file_name);
  if (!index) {
    if (index.error().kind == fs::ErrorKind::not_found) return std::vector<VaultMeta>{};
    return fs::text_of(index.error());
  }
  auto text = read_whole_file(files, index->get());
  if (!text) return std::unexpected(text.error());
  return parse_index_buffer(*text);
}

fs::Result<void> write_index(const AppDirs& dirs, std::span<const VaultMeta> records) {
  auto folder = vault_dir(dirs);
  if (!folder) return std::unexpected(fs::Error{fs::ErrorKind::other, folder.error()});
  const std::string text = format_index(records);
  auto file = StagedFile::create(dirs.file_system(), *folder);
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto written = file->write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
      !written) {
    return written;
  }
  file->reserve_beyond_end(index_reserve(text.size()));
  detail::reached_step("index-staged");
  return file->commit(index_file_name, 0600);
}

std::expected<void, std::string> save_index(const AppDirs& dirs,
                                            std::span<const VaultMeta> records) {
  if (auto written = write_index(dirs, records); !written) return fs::text_of(written.error());
  return {};
}

void release_index_reserve(fs::FileSystem& files, const std::filesystem::path& folder) {
  auto index =
      fs::adopt(files, files.open_file(fs::at_path, base::path_to_utf8(folder / index_file_name),
                                       fs::Access::write, fs::Follow::no));
  if (!index) return;
  auto info = files.info(index->get());
  if (!info || info->kind != fs::Kind::regular) return;
  // Cutting a file to its own length drops the blocks allocated beyond its end.
  (void)files.set_size(index->get(), info->size);
}

fs::Result<fs::OpenHandle> open_regular_file(fs::FileSystem& files,
                                             const std::filesystem::path& folder,
                                             const std::string& name) {
  auto file = fs::adopt(
      files, files.open_file(fs::at_path, base::path_to_utf8(folder / base::path_from_utf8(name)),
                             fs::Access::read, fs::Follow::no));
  if (!file) return file;
  auto info = files.info(file->get());
  if (!info) return std::unexpected(std::move(info.error()));
  if (info->kind == fs::Kind::folder) {
    return std::unexpected(
        fs::Error{fs::ErrorKind::is_folder, files.error_text(fs::ErrorKind::is_folder)});
  }
  if (info->kind != fs::Kind::regular) {
    return std::unexpected(
        fs::Error{fs::ErrorKind::other, std::string(irregular_vault_file_text) + name});
  }
  return file;
}

std::string unix_stamp() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return "unix:" + std::to_string(seconds < 0 ? 0 : seconds);
}

}  // namespace dervalon::vault

#include "vault/staged_file.hpp"

#include <array>
#include <utility>

#include "base/hex.hpp"
#include "base/paths.hpp"
#include "vault/secure_random.hpp"
#include "vault/step_hook.hpp"

namespace dervalon::vault {
namespace {

constexpr std::size_t random_hex_digits = 16;

// Tells `notice` the hidden name about to be taken in the open `folder`, if
// anyone asked.
std::expected<void, std::string> announce_in(fs::FileSystem& file_system,
                                             const HiddenNameNotice& notice, fs::Handle folder,
                                             const std::filesystem::path& folder_path,
                                             const std::string& name) {
  if (!notice) return {};
  auto info = file_system.info(folder);
  if (!info) return fs::text_of(info.error());
  return notice(folder_path / base::path_from_utf8(name), info->id);
}

}  // namespace

std::expected<std::string, std::string> random_staged_name() {
  std::array<std::uint8_t, random_hex_digits / 2> bytes{};
  if (auto filled = fill_secure_random(bytes); !filled) return std::unexpected(filled.error());
  return std::string(staged_name_prefix) + base::to_hex(bytes) + std::string(staged_name_suffix);
}

bool is_staged_name(std::string_view name) {
  if (name.size() != staged_name_prefix.size() + random_hex_digits + staged_name_suffix.size() ||
      !name.starts_with(staged_name_prefix) || !name.ends_with(staged_name_suffix)) {
    return false;
  }
  const std::string_view digits = name.substr(staged_name_prefix.size(), random_hex_digits);
  return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::optional<fs::Result<StagedFile>> StagedFile::create_unnamed(
    fs::FileSystem& file_system, const std::filesystem::path& folder, HiddenNameNotice notice) {
  auto folder_handle =
      fs::adopt(file_system,
                file_system.open_folder(fs::at_path, base::path_to_utf8(folder), fs::Follow::yes));
  if (!folder_handle) return std::unexpected(std::move(folder_handle.error()));
  auto file = fs::adopt(file_system, file_system.create_unnamed(folder_handle->get()));
  if (file) {
    return StagedFile(file_system, std::move(*folder_handle), std::move(*file), {}, folder,
                      std::move(notice));
  }
  if (file.error().kind == fs::ErrorKind::not_supported) return std::nullopt;
  return std::unexpected(std::move(file.error()));
}

fs::Result<StagedFile> StagedFile::create(fs::FileSystem& file_system,
                                          const std::filesystem::path& folder,
                                          HiddenNameNotice notice) {
  if (auto unnamed = create_unnamed(file_system, folder, notice)) return std::move(*unnamed);
  // The file system has no unnamed files: use a hidden name instead.
  auto folder_handle =
      fs::adopt(file_system,
                file_system.open_folder(fs::at_path, base::path_to_utf8(folder), fs::Follow::yes));
  if (!folder_handle) return std::unexpected(std::move(folder_handle.error()));
  fs::Error failure;
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto name = random_staged_name();
    if (!name) return std::unexpected(fs::Error{fs::ErrorKind::other, name.error()});
    if (auto told = announce_in(file_system, notice, folder_handle->get(), folder, *name); !told) {
      return std::unexpected(fs::Error{fs::ErrorKind::other, told.error()});
    }
    auto file = fs::adopt(file_system, file_system.create_file(folder_handle->get(), *name));
    if (file) {
      return StagedFile(file_system, std::move(*folder_handle), std::move(*file), std::move(*name),
                        folder, std::move(notice));
    }
    failure = std::move(file.error());
    if (failure.kind != fs::ErrorKind::exists) break;
  }
  return std::unexpected(std::move(failure));
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : m_fs(other.m_fs),
      m_folder(std::move(other.m_folder)),
      m_file(std::move(other.m_file)),
      m_temp_name(std::move(other.m_temp_name)),
      m_folder_path(std::move(other.m_folder_path)),
      m_notice(std::move(other.m_notice)),
      m_written(other.m_written),
      m_flush_started(other.m_flush_started) {
  other.m_temp_name.clear();
}

StagedFile::~StagedFile() { (void)discard(); }

std::expected<void, std::string> StagedFile::announce(const std::string& name) {
  return announce_in(*m_fs, m_notice, m_folder.get(), m_folder_path, name);
}

bool StagedFile::discard() noexcept {
  m_file.reset();
  if (!m_temp_name.empty() && m_folder) {
    // Where the system removes a new file with its last handle, closing it may
    // have removed the name already.
    auto removed = m_fs->remove(m_folder.get(), m_temp_name);
    if (removed || removed.error().kind == fs::ErrorKind::not_found) m_temp_name.clear();
  }
  return m_temp_name.empty();
}

fs::Result<void> StagedFile::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    auto written = m_fs->write(m_file.get(), bytes);
    if (!written) return std::unexpected(std::move(written.error()));
    bytes = bytes.subspan(*written);
    m_written += *written;
  }
  start_write_back();
  return {};
}

void StagedFile::reserve_beyond_end(std::uint64_t bytes) noexcept {
  if (bytes == 0) return;
  (void)m_fs->reserve(m_file.get(), m_written + bytes);
}

void StagedFile::start_write_back() noexcept {
  // Large files are handed to the disk while they are being written, so that the
  // flush before commit() finds little left to do, and the dirty pages of the
  // window before that are waited for, so they never pile up in memory.
  if (m_written - m_flush_started < write_back_window) return;
  (void)m_fs->write_back(m_file.get(), m_flush_started, m_written - m_flush_started, false);
  if (m_flush_started >= write_back_window) {
    (void)m_fs->write_back(m_file.get(), m_flush_started - write_back_window, write_back_window,
                           true);
  }
  m_flush_started = m_written;
}

fs::Result<void> StagedFile::commit(const std::string& name, std::uint32_t mode, Replace replace) {
  // The file stays readable by this user alone until its bytes are on disk: only
  // then does it get its final mode, flushed again (little is left to write) so
  // that the mode is as durable as the bytes before the rename. A failure to set
  // the mode leaves the file private, which is safe.
  if (auto flushed = m_fs->flush_file(m_file.get()); !flushed) return flushed;
  if ((mode & 07777) != 0600 && m_fs->set_mode(m_file.get(), mode)) {
    if (auto flushed = m_fs->flush_file(m_file.get()); !flushed) return flushed;
  }
  if (m_temp_name.empty()) {
    // An unnamed file gets a hidden name first, since linking cannot replace a file.
    auto temp_name = random_staged_name();
    if (!temp_name) return std::unexpected(fs::Error{fs::ErrorKind::other, temp_name.error()});
    if (auto told = announce(*temp_name); !told) {
      return std::unexpected(fs::Error{fs::ErrorKind::other, told.error()});
    }
    if (auto linked = m_fs->link_unnamed(m_file.get(), m_folder.get(), *temp_name); !linked) {
      return linked;
    }
    m_temp_name = std::move(*temp_name);
    detail::reached_step("staged-linked");
  }
  auto renamed = m_fs->rename(m_file.get(), m_folder.get(), m_temp_name, name, replace);
  if (!renamed && !took_name(name)) return renamed;
  // A rename that failed after the name was taken (made as a link and an
  // unlink, the unlink failed) has kept the hidden name, which discard() tries
  // once more to remove.
  if (renamed) m_temp_name.clear();
  // The file is in place from here on. The flush of the folder's entry is done
  // as well as the system allows; a failure leaves the complete file in place.
  (void)m_fs->flush_folder(m_folder.get());
  (void)discard();
  return {};
}

bool StagedFile::took_name(const std::string& name) {
  auto file = m_fs->info(m_file.get());
  auto entry = m_fs->info_at(m_folder.get(), name, fs::Follow::no);
  return file && entry && file->id == entry->id;
}

}  // namespace dervalon::vault

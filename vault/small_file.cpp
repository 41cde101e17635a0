/*
 * Writes and reads whole small files through the FileSystem interface. A write creates, fills,
 * optionally flushes and then renames, with `done` carrying the first failure past the remaining
 * steps to one shared cleanup. A read takes its buffer size from the open handle.
 */
#include "vault/small_file.hpp"

#include <span>
#include <utility>

#include "vault/staged_file.hpp"

namespace dervalon::vault {

fs::Result<void> write_small_file(fs::FileSystem& files, fs::Handle folder, const std::string& name,
                                  std::string_view text, fs::Replace replace, Durable durable) {
  auto staged_name = random_staged_name();
  if (!staged_name) return std::unexpected(fs::Error{fs::ErrorKind::other, staged_name.error()});
  auto file = fs::adopt(files, files.create_file(folder, *staged_name));
  if (!file) return std::unexpected(std::move(file.error()));
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  fs::Result<void> done;
  // Each pass drops the bytes already taken; empty text skips the loop and still yields an empty
  // file.
  while (done && !bytes.empty()) {
    auto written = files.write(file->get(), bytes);
    if (!written) {
      done = std::unexpected(std::move(written.error()));
    } else {
      bytes = bytes.subspan(*written);
    }
  }
  if (done && durable == Durable::yes) done = files.flush_file(file->get());
  if (done) done = files.rename(file->get(), folder, *staged_name, name, replace);
  if (!done) {
    // Closed before its name is removed; the removal's own result is dropped, so the caller gets
    // the first error.
    file->reset();
    (void)files.remove(folder, *staged_name);
    return done;
  }
  // The rename is already done, so an error from here leaves the new file in place.
  if (durable == Durable::yes) return files.flush_folder(folder);
  return {};
}

fs::Result<std::optional<std::string>> read_small_file(fs::FileSystem& files, fs::Handle folder,
                                                       const std::string& name,
                                                       std::uint64_t max_length) {
  auto file = fs::adopt(files, files.open_file(folder, name, fs::Access::read, fs::Follow::no));
  if (!file) return std::unexpected(std::move(file.error()));
  auto info = files.info(file->get());
  if (!info) return std::unexpected(std::move(info.error()));
  // Checked before the buffer is allocated, so max_length also bounds the memory used; a size
  // equal to it passes.
  if (info->kind != fs::Kind::regular || info->size > max_length) return std::nullopt;
  std::string text(static_cast<std::size_t>(info->size), '\0');
  auto got = files.read_at(file->get(), 0,
                           std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  if (!got) return std::unexpected(std::move(got.error()));
  if (*got != text.size()) return std::nullopt;
  return text;
}

}  // namespace dervalon::vault

/*
 * Passes file system calls on to a wrapped file system after a common gate, check(), which shows
 * the call to the observer, numbers it and decides whether it fails or ends the process. A call
 * that fails at the gate never reaches the wrapped system, so it has no effect on disk. Three
 * methods differ: create_unnamed() can refuse before the gate, rename() can act out a half-done
 * rename, and close() ignores a failure. The length of m_calls is the number of the current call,
 * and m_folder_paths, filled by open_folder() and emptied by close(), gives rename() the path
 * behind a handle.
 */
#include "faults/faulty_file_system.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/files.hpp"

namespace dervalon::test {

// The order matters: the observer runs while m_calls still lacks this call, and the predicate runs
// once it is counted. fail_when is asked before the numbers, so where both apply its I/O error
// wins, even over a stop.
std::optional<fs::Error> FaultyFileSystem::check(std::string_view call, const std::string& name) {
  if (observer) observer(call, name);
  m_calls.emplace_back(call);
  if (fail_when && fail_when(call, name)) {
    return fs::Error{fs::ErrorKind::other, m_inner.error_text(fs::ErrorKind::other)};
  }
  // The call is already in the list, so its size is the 1-based number: after fault_at(3, ...),
  // the third call finds size 3 and takes the action, and the fourth goes through.
  if (!m_fault_at.contains(m_calls.size())) return std::nullopt;
  // There is one action for all the chosen numbers, the one given to fault_at() last.
  switch (m_action) {
    case Action::io_error:
      return fs::Error{fs::ErrorKind::other, m_inner.error_text(fs::ErrorKind::other)};
    case Action::no_space:
      return fs::Error{fs::ErrorKind::no_space, m_inner.error_text(fs::ErrorKind::no_space)};
    case Action::stop:
      break;
  }
  // Ends at once, as a kill does: no destructor, no buffer flushed, the system
  // closes what is open.
  std::_Exit(stopped_exit_code);
}

// Takes variable arguments because calls on a handle alone have no name to give. It returns from
// the method using it, so it must stand before the call to m_inner.
#define DERVALON_FAULT_CHECK(...) \
  if (auto fault = check(__VA_ARGS__)) return std::unexpected(std::move(*fault))

fs::Result<fs::Handle> FaultyFileSystem::open_folder(fs::Handle at, const std::string& name,
                                                     fs::Follow follow) {
  DERVALON_FAULT_CHECK("open_folder", name);
  auto opened = m_inner.open_folder(at, name, follow);
  // Only a folder opened by path has a name that is usable without its parent handle; one opened
  // inside another folder is not recorded, and rename() then treats it in the ordinary way.
  if (opened && at == fs::at_path) m_folder_paths[opened->value] = name;
  return opened;
}

fs::Result<void> FaultyFileSystem::create_folder(fs::Handle at, const std::string& name) {
  DERVALON_FAULT_CHECK("create_folder", name);
  return m_inner.create_folder(at, name);
}

fs::Result<std::vector<std::string>> FaultyFileSystem::list_folder(fs::Handle folder) {
  DERVALON_FAULT_CHECK("list_folder");
  return m_inner.list_folder(folder);
}

fs::Result<void> FaultyFileSystem::flush_folder(fs::Handle folder) {
  DERVALON_FAULT_CHECK("flush_folder");
  return m_inner.flush_folder(folder);
}

// An injected fault comes back as an error, which a caller can tell from the plain `false` of a
// completed attempt.
fs::Result<bool> FaultyFileSystem::try_lock(fs::Handle folder) {
  DERVALON_FAULT_CHECK("try_lock");
  return m_inner.try_lock(folder);
}

fs::Result<fs::Handle> FaultyFileSystem::open_file(fs::Handle at, const std::string& name,
                                                   fs::Access access, fs::Follow follow) {
  DERVALON_FAULT_CHECK("open_file", name);
  return m_inner.open_file(at, name, access, follow);
}

fs::Result<fs::Handle> FaultyFileSystem::create_file(fs::Handle folder, const std::string& name) {
  DERVALON_FAULT_CHECK("create_file", name);
  return m_inner.create_file(folder, name);
}

fs::Result<fs::Handle> FaultyFileSystem::create_unnamed(fs::Handle folder) {
  // Answered before the gate, so neither the observer nor m_calls sees it, and the numbers of
  // later calls do not move.
  if (no_unnamed_files) {
    return std::unexpected(
        fs::Error{fs::ErrorKind::not_supported, m_inner.error_text(fs::ErrorKind::not_supported)});
  }
  DERVALON_FAULT_CHECK("create_unnamed");
  return m_inner.create_unnamed(folder);
}

fs::Result<void> FaultyFileSystem::link_unnamed(fs::Handle file, fs::Handle folder,
                                                const std::string& name) {
  DERVALON_FAULT_CHECK("link_unnamed", name);
  return m_inner.link_unnamed(file, folder, name);
}

fs::Result<void> FaultyFileSystem::rename(fs::Handle file, fs::Handle folder,
                                          const std::string& from, const std::string& to,
                                          fs::Replace replace) {
  // The gate is given the new name, so fail_when and the observer match on the target, not on the
  // hidden name being replaced.
  DERVALON_FAULT_CHECK("rename", to);
  const auto folder_path = m_folder_paths.find(folder.value);
  // Reached only if the gate let the call through. Without a recorded path for the folder, the
  // real rename runs even when the predicate would be true.
  if (rename_keeps_old_name && rename_keeps_old_name(to) && folder_path != m_folder_paths.end()) {
    const std::filesystem::path base = path_of_utf8(folder_path->second);
    std::error_code failed;
    // A hard link leaves `from` in place and does not replace a taken `to`, whatever `replace`
    // asks for; that case returns `exists`.
    std::filesystem::create_hard_link(base / path_of_utf8(from), base / path_of_utf8(to), failed);
    if (failed) return std::unexpected(fs::Error{fs::ErrorKind::exists, failed.message()});
    // The link was made, yet the call reports failure: the caller has to find out for itself that
    // the file now has the new name as well.
    return std::unexpected(
        fs::Error{fs::ErrorKind::other, m_inner.error_text(fs::ErrorKind::other)});
  }
  return m_inner.rename(file, folder, from, to, replace);
}

fs::Result<void> FaultyFileSystem::remove(fs::Handle at, const std::string& name) {
  DERVALON_FAULT_CHECK("remove", name);
  return m_inner.remove(at, name);
}

fs::Result<fs::FileInfo> FaultyFileSystem::info(fs::Handle file) {
  DERVALON_FAULT_CHECK("info");
  return m_inner.info(file);
}

fs::Result<fs::FileInfo> FaultyFileSystem::info_at(fs::Handle at, const std::string& name,
                                                   fs::Follow follow) {
  DERVALON_FAULT_CHECK("info_at", name);
  return m_inner.info_at(at, name, follow);
}

fs::Result<std::size_t> FaultyFileSystem::read_at(fs::Handle file, std::uint64_t offset,
                                                  std::span<std::uint8_t> out) {
  DERVALON_FAULT_CHECK("read_at");
  return m_inner.read_at(file, offset, out);
}

// A fault comes before the first byte, so the file is unchanged; short counts can come only from
// the wrapped system.
fs::Result<std::size_t> FaultyFileSystem::write(fs::Handle file,
                                                std::span<const std::uint8_t> bytes) {
  DERVALON_FAULT_CHECK("write");
  return m_inner.write(file, bytes);
}

fs::Result<void> FaultyFileSystem::flush_file(fs::Handle file) {
  DERVALON_FAULT_CHECK("flush_file");
  return m_inner.flush_file(file);
}

fs::Result<void> FaultyFileSystem::set_mode(fs::Handle file, std::uint32_t mode) {
  DERVALON_FAULT_CHECK("set_mode");
  return m_inner.set_mode(file, mode);
}

fs::Result<void> FaultyFileSystem::set_size(fs::Handle file, std::uint64_t size) {
  DERVALON_FAULT_CHECK("set_size");
  return m_inner.set_size(file, size);
}

// Action::no_space gives the same error here as in write(), so a full disk can be tried both
// before and during the writing of data.
fs::Result<void> FaultyFileSystem::reserve(fs::Handle file, std::uint64_t bytes) {
  DERVALON_FAULT_CHECK("reserve");
  return m_inner.reserve(file, bytes);
}

fs::Result<void> FaultyFileSystem::write_back(fs::Handle file, std::uint64_t offset,
                                              std::uint64_t length, bool wait) {
  DERVALON_FAULT_CHECK("write_back");
  return m_inner.write_back(file, offset, length, wait);
}

#undef DERVALON_FAULT_CHECK

void FaultyFileSystem::close(fs::Handle handle) noexcept {
  // Dropped before the handle is closed, since the system may give the same value to the next one
  // opened, and rename() would then look in the wrong folder.
  m_folder_paths.erase(handle.value);
  // A close always closes; only a stop there is of interest.
  (void)check("close");
  // Runs whatever the gate answered, so a number that falls on a close uses up its fault without
  // an error being seen. A stop has already ended the process inside check().
  m_inner.close(handle);
}

}  // namespace dervalon::test

// A file system for tests that wraps another and counts every call; the call
// chosen fails with an I/O error or a full disk, or ends the process there as a
// kill would. An observer sees each call before it runs (to change a file under
// the vault, say).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vault/fs/file_system.hpp"

namespace dervalon::test {

namespace fs = vault::fs;

class FaultyFileSystem final : public fs::FileSystem {
 public:
  enum class Action { io_error, no_space, stop };
  // The exit code of a process ended by Action::stop.
  static constexpr int stopped_exit_code = 86;

  explicit FaultyFileSystem(fs::FileSystem& inner) : m_inner(inner) {}

  // Makes the `call`th counted call (1-based) do `action`; called again, adds
  // another call that does the same.
  void fault_at(std::size_t call, Action action) {
    m_fault_at.insert(call);
    m_action = action;
  }
  // When set and true for a call's name and the name it is given, that call
  // fails with an I/O error (counted, after the observer has seen it).
  std::function<bool(std::string_view call, const std::string& name)> fail_when;
  // When set and true for the new name, a rename is made as a link that works
  // and an unlink that fails, as on a file system without rename flags: the file
  // is then under both names and the call fails. Only in folders opened by path.
  std::function<bool(const std::string& to)> rename_keeps_old_name;
  // Called with each call's name and the name it is given (empty for calls on a
  // handle alone) before it runs.
  std::function<void(std::string_view call, const std::string& name)> observer;
  // When set, create_unnamed() answers `not_supported` without counting, as on a
  // file system without unnamed files.
  bool no_unnamed_files = false;
  // The names of the calls counted so far, in order.
  [[nodiscard]] const std::vector<std::string>& calls() const { return m_calls; }

  fs::Result<fs::Handle> open_folder(fs::Handle at, const std::string& name,
                                     fs::Follow follow) override;
  fs::Result<void> create_folder(fs::Handle at, const std::string& name) override;
  fs::Result<std::vector<std::string>> list_folder(fs::Handle folder) override;
  fs::Result<void> flush_folder(fs::Handle folder) override;
  fs::Result<bool> try_lock(fs::Handle folder) override;
  fs::Result<fs::Handle> open_file(fs::Handle at, const std::string& name, fs::Access access,
                                   fs::Follow follow) override;
  fs::Result<fs::Handle> create_file(fs::Handle folder, const std::string& name) override;
  fs::Result<fs::Handle> create_unnamed(fs::Handle folder) override;
  fs::Result<void> link_unnamed(fs::Handle file, fs::Handle folder,
                                const std::string& name) override;
  fs::Result<void> rename(fs::Handle file, fs::Handle folder, const std::string& from,
                          const std::string& to, fs::Replace replace) override;
  fs::Result<void> remove(fs::Handle at, const std::string& name) override;
  fs::Result<fs::FileInfo> info(fs::Handle file) override;
  fs::Result<fs::FileInfo> info_at(fs::Handle at, const std::string& name,
                                   fs::Follow follow) override;
  fs::Result<std::size_t> read_at(fs::Handle file, std::uint64_t offset,
                                  std::span<std::uint8_t> out) override;
  fs::Result<std::size_t> write(fs::Handle file, std::span<const std::uint8_t> bytes) override;
  fs::Result<void> flush_file(fs::Handle file) override;
  fs::Result<void> set_mode(fs::Handle file, std::uint32_t mode) override;
  fs::Result<void> set_size(fs::Handle file, std::uint64_t size) override;
  fs::Result<void> reserve(fs::Handle file, std::uint64_t bytes) override;
  fs::Result<void> write_back(fs::Handle file, std::uint64_t offset, std::uint64_t length,
                              bool wait) override;
  void close(fs::Handle handle) noexcept override;
  std::uint32_t new_file_mode() override { return m_inner.new_file_mode(); }
  std::string error_text(fs::ErrorKind kind) override { return m_inner.error_text(kind); }

 private:
  // Counts the call; gives the failure it must report instead of running.
  std::optional<fs::Error> check(std::string_view call, const std::string& name = {});

  fs::FileSystem& m_inner;
  std::vector<std::string> m_calls;
  std::set<std::size_t> m_fault_at;
  std::map<std::uint64_t, std::string> m_folder_paths;  // folders opened by path
  Action m_action = Action::io_error;
};

}  // namespace dervalon::test

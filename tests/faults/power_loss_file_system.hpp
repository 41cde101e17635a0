// A file system for tests that wraps another and records, for everything under
// one folder, what a power cut would keep: a file's bytes and mode as of its
// last flush, a folder's entries as of the folder's last flush. Before each call
// it takes a crash point; materialize() later puts onto the disk what a cut at
// that point leaves, under a strict model, under one where all metadata
// (names, folders, modes) survives and only unflushed bytes are lost, or under
// one where a folder's unflushed changes reach the disk out of order: every
// name made or replaced since its last flush is kept and every removal is lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vault/fs/file_system.hpp"

namespace dervalon::test {

namespace fs = vault::fs;

class PowerLossFileSystem final : public fs::FileSystem {
 public:
  enum class Model { strict, metadata_survives, reordered };

  // Takes what is under `root` (but the names in `kept` directly inside it,
  // which are left alone) as durable to begin with.
  PowerLossFileSystem(fs::FileSystem& inner, std::filesystem::path root,
                      std::set<std::string> kept);

  // The crash points taken so far; one is taken before each call.
  [[nodiscard]] std::size_t crash_points() const { return m_points.size(); }
  // Takes a crash point now (after a command has replied, say).
  void take_crash_point();
  // Replaces what is under the root (but the kept names) with what a power cut
  // at crash point `point` leaves under `model`.
  void materialize(std::size_t point, Model model) const;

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
  // A file's bytes and mode.
  struct FileState {
    std::shared_ptr<const std::string> bytes;
    std::uint32_t mode = 0600;
  };
  // A file as the program sees it and as the disk holds it.
  struct Node {
    FileState current;
    FileState durable;
  };
  // One name in a folder: a file (by node) or a folder.
  struct Entry {
    bool folder = false;
    std::size_t node = 0;
    std::uint32_t mode = 0;
  };
  using Entries = std::map<std::string, Entry>;
  // Folders by their path relative to the root ("" for the root itself).
  using Folders = std::map<std::string, Entries>;
  struct CrashPoint {
    Folders durable_folders;
    Folders current_folders;
    std::vector<Node> nodes;
  };
  // What a handle stands for: a tracked file and where its next write goes, or a
  // folder's path.
  struct Opened {
    std::optional<std::size_t> node;
    std::uint64_t position = 0;
    std::optional<std::string> folder;
  };

  // The path of `name` relative to the root, when it lies under it.
  [[nodiscard]] std::optional<std::string> tracked_path(fs::Handle at,
                                                        const std::string& name) const;
  // The node of the file with this id, made from the disk when new to the record.
  std::size_t node_of(const fs::FileInfo& info, const std::filesystem::path& path);
  // The entries of one folder on the disk now.
  Entries entries_of(const std::string& folder);
  // Every tracked folder's entries on the disk now.
  Folders walk();
  void track_file(fs::Handle handle);

  fs::FileSystem& m_inner;
  std::filesystem::path m_root;
  std::set<std::string> m_kept;
  std::vector<Node> m_nodes;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> m_live;  // file id -> node
  std::map<std::uint64_t, Opened> m_opened;                               // handle -> what
  Folders m_durable_folders;
  std::vector<CrashPoint> m_points;
};

}  // namespace dervalon::test

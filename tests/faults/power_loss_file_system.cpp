/*
 * Passes calls on to the wrapped file system and keeps a model of the disk beside it. Calls that
 * change or flush something first save a crash point; once the inner call succeeds, writes, mode
 * and size changes and flushes update the model. Files are nodes, indexes into m_nodes found by
 * file id through m_live or by handle through m_opened, while folder entries are read from the
 * real disk. materialize() uses a saved point and m_live to rebuild the root on that disk, so it
 * belongs after the recorded run.
 */
#include "faults/power_loss_file_system.hpp"

#include <fstream>
#include <iterator>
#include <utility>

#include "support/files.hpp"

namespace dervalon::test {
namespace {

// A file that can't be opened gives an empty string, not an error.
std::shared_ptr<const std::string> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::make_shared<const std::string>(std::istreambuf_iterator<char>(in),
                                             std::istreambuf_iterator<char>());
}

// The root's key is "", so its entries get no leading slash: "out" and then "out/a.bin", the same
// form that tracked_path() returns.
std::string join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

}  // namespace

PowerLossFileSystem::PowerLossFileSystem(fs::FileSystem& inner, std::filesystem::path root,
                                         std::set<std::string> kept)
    : m_inner(inner), m_root(std::move(root)), m_kept(std::move(kept)) {
  // What is there at the start counts as durable.
  m_durable_folders = walk();
}

// Works on the text of the path alone and resolves no links. With "out" open, the name "x/../b"
// gives "out/b". A handle that isn't a recorded folder gives nullopt.
std::optional<std::string> PowerLossFileSystem::tracked_path(fs::Handle at,
                                                             const std::string& name) const {
  std::filesystem::path path;
  if (at == fs::at_path) {
    path = std::filesystem::absolute(path_of_utf8(name)).lexically_normal();
  } else {
    const auto opened = m_opened.find(at.value);
    if (opened == m_opened.end() || !opened->second.folder) return std::nullopt;
    path = (m_root / path_of_utf8(*opened->second.folder) / path_of_utf8(name)).lexically_normal();
  }
  const std::u8string generic = path.lexically_relative(m_root).generic_u8string();
  const std::string relative(generic.begin(), generic.end());
  if (relative.empty() || relative.starts_with("..")) return std::nullopt;
  // The root itself becomes "", its key in the folder maps.
  if (relative == ".") return std::string();
  return relative;
}

std::size_t PowerLossFileSystem::node_of(const fs::FileInfo& info,
                                         const std::filesystem::path& path) {
  const auto key = std::pair(info.id.volume, info.id.file);
  // The id, not the path, finds the node, so a file keeps its recorded bytes through a rename or a
  // second link.
  if (const auto found = m_live.find(key); found != m_live.end()) return found->second;
  // A file that was there before the record began: durable as it is.
  const FileState state{read_bytes(path), info.mode};
  m_nodes.push_back({state, state});
  m_live[key] = m_nodes.size() - 1;
  return m_nodes.size() - 1;
}

PowerLossFileSystem::Entries PowerLossFileSystem::entries_of(const std::string& folder) {
  Entries entries;
  std::error_code error;
  // With the error code, a folder that can't be opened yields an empty list instead of an
  // exception.
  for (const auto& item :
       std::filesystem::directory_iterator(m_root / path_of_utf8(folder), error)) {
    const std::string name = utf8_of(item.path().filename());
    if (folder.empty() && m_kept.contains(name)) continue;
    auto info = m_inner.info_at(fs::at_path, utf8_of(item.path()), fs::Follow::no);
    if (!info) continue;
    if (info->kind == fs::Kind::folder) {
      entries[name] = {.folder = true, .node = 0, .mode = info->mode};
    } else if (info->kind == fs::Kind::regular) {
      entries[name] = {.folder = false, .node = node_of(*info, item.path()), .mode = info->mode};
    }
  }
  return entries;
}

// Every folder visited gets a key, even an empty one. materialize() relies on this: a folder with
// no key is not kept where it stands.
PowerLossFileSystem::Folders PowerLossFileSystem::walk() {
  Folders folders;
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    const std::string folder = pending.back();
    pending.pop_back();
    Entries entries = entries_of(folder);
    // Subfolders are queued before the entries are moved into the result, which leaves the local
    // map unusable.
    for (const auto& [name, entry] : entries) {
      if (entry.folder) pending.push_back(join(folder, name));
    }
    folders[folder] = std::move(entries);
  }
  return folders;
}

void PowerLossFileSystem::take_crash_point() {
  // The braces evaluate from left to right, so nodes that walk() adds are already in the copy of
  // m_nodes, and the entries' indexes hold. Copying the nodes shares their bytes; later writes
  // swap in a new string and leave older points as they were.
  m_points.push_back({m_durable_folders, walk(), m_nodes});
}

// Runs in three stages: scan the root and sort out what stays, delete the rest, then rebuild from
// the point's entries. A point that was never taken throws from at().
void PowerLossFileSystem::materialize(std::size_t point, Model model) const {
  std::error_code ignored_error;
  const CrashPoint& crash = m_points.at(point);
  Folders folders = model == Model::strict ? crash.durable_folders : crash.current_folders;
  if (model == Model::reordered) {
    // The names as of the last flush come back, under the ones made since.
    for (const auto& [folder, entries] : crash.durable_folders) {
      // insert() leaves existing names alone. With durable {a: 1, b: 2} and current {a: 3}, the
      // result is {a: 3, b: 2}: the replacement of a is kept and the removal of b is lost.
      folders[folder].insert(entries.begin(), entries.end());
    }
  }
  // A power cut never gives a file or a folder a new identity (which the tidy
  // mark and an export's note record): a folder that the cut keeps stays where
  // it is, and a file the cut keeps is moved aside and rewritten in place.
  const std::filesystem::path aside = m_root / ".power-loss-aside";
  std::filesystem::create_directory(aside);
  std::vector<std::filesystem::path> gone;
  std::map<std::size_t, std::filesystem::file_time_type> modified;  // of the files moved aside
  std::vector<std::pair<std::filesystem::path, std::string>> walk = {{m_root, ""}};
  while (!walk.empty()) {
    const auto [folder, relative] = walk.back();
    walk.pop_back();
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
      const std::string name = utf8_of(item.path().filename());
      if (relative.empty() && (m_kept.contains(name) || item.path() == aside)) continue;
      const std::string path = join(relative, name);
      // is_directory() follows links, so the second test is needed to keep a link to a folder from
      // leading the scan out of the root.
      if (item.is_directory(ignored_error) && !item.is_symlink(ignored_error)) {
        if (folders.contains(path)) {
          walk.emplace_back(item.path(), path);
        } else {
          gone.push_back(item.path());
        }
        continue;
      }
      auto info = m_inner.info_at(fs::at_path, utf8_of(item.path()), fs::Follow::no);
      const auto node =
          info ? m_live.find(std::pair(info->id.volume, info->id.file)) : m_live.end();
      const auto kept_aside = aside / std::to_string(node == m_live.end() ? 0 : node->second);
      // The slot is named after the node. A second name for the same file finds the slot taken and
      // is deleted; the rebuild writes it again if the point has it. Without a node the slot's
      // name means nothing, and the first test stops its use.
      if (node != m_live.end() && info->kind == fs::Kind::regular &&
          !std::filesystem::exists(kept_aside)) {
        modified[node->second] = std::filesystem::last_write_time(item.path());
        std::filesystem::rename(item.path(), kept_aside);
      } else {
        gone.push_back(item.path());
      }
    }
  }
  // Deletion comes before the rebuild, so that a leftover can't occupy a name the point needs,
  // such as a folder where a file must go.
  for (const auto& path : gone) std::filesystem::remove_all(path);
  // Starts at the root and follows entries down, so a parent exists before anything is made inside
  // it.
  std::vector<std::string> pending = {""};
  std::vector<std::pair<std::filesystem::path, std::uint32_t>> folder_modes;
  while (!pending.empty()) {
    const std::string folder = pending.back();
    pending.pop_back();
    // A folder whose entries never reached the disk is empty.
    const auto entries = folders.find(folder);
    if (entries == folders.end()) continue;
    for (const auto& [name, entry] : entries->second) {
      const std::filesystem::path path = m_root / path_of_utf8(folder) / path_of_utf8(name);
      if (entry.folder) {
        std::filesystem::create_directory(path);  // unless it stayed
        folder_modes.emplace_back(path, entry.mode);
        pending.push_back(join(folder, name));
        continue;
      }
      // Taken from the point's own copy, since m_nodes has moved on. The index fits because nodes
      // are only ever appended.
      const Node& node = crash.nodes.at(entry.node);
      const auto kept_aside = aside / std::to_string(entry.node);
      // Two entries can share a node: under the reordered model an unflushed rename from a to b
      // leaves both names. The first one rebuilt takes the file set aside, and the other becomes a
      // new file with the same bytes.
      const bool in_place = std::filesystem::exists(kept_aside);
      if (in_place) {
        std::filesystem::rename(kept_aside, path);
        // The file may be read-only, and opening it for writing below would then fail.
        std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
      }
      {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (node.durable.bytes) {
          out.write(node.durable.bytes->data(),
                    static_cast<std::streamsize>(node.durable.bytes->size()));
        }
      }
      if (in_place) std::filesystem::last_write_time(path, modified.at(entry.node));
      // Bytes come from the last flush under all three models; the model decides only which mode
      // is used. The mask drops higher bits, so 0100640 would give 0640.
      const std::uint32_t mode =
          model == Model::metadata_survives ? node.current.mode : node.durable.mode;
      std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode & 07777));
    }
  }
  std::filesystem::remove_all(aside);
  // Folder modes come last, because a folder without write permission would refuse the files being
  // put into it.
  for (const auto& [path, mode] : folder_modes) {
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode & 07777));
  }
}

// A file with no node, such as one outside the root, stays unrecorded, and later calls on its
// handle are just passed on.
void PowerLossFileSystem::track_file(fs::Handle handle) {
  auto info = m_inner.info(handle);
  if (!info) return;
  const auto found = m_live.find(std::pair(info->id.volume, info->id.file));
  if (found != m_live.end())
    m_opened[handle.value] = {.node = found->second, .position = 0, .folder = std::nullopt};
}

fs::Result<fs::Handle> PowerLossFileSystem::open_folder(fs::Handle at, const std::string& name,
                                                        fs::Follow follow) {
  auto opened = m_inner.open_folder(at, name, follow);
  if (opened) {
    if (auto path = tracked_path(at, name))
      m_opened[opened->value] = {.node = std::nullopt, .position = 0, .folder = *path};
  }
  return opened;
}

// Nothing is recorded here: the next walk() sees the new folder, and its name becomes durable when
// the parent is flushed.
fs::Result<void> PowerLossFileSystem::create_folder(fs::Handle at, const std::string& name) {
  take_crash_point();
  return m_inner.create_folder(at, name);
}

fs::Result<std::vector<std::string>> PowerLossFileSystem::list_folder(fs::Handle folder) {
  return m_inner.list_folder(folder);
}

fs::Result<void> PowerLossFileSystem::flush_folder(fs::Handle folder) {
  take_crash_point();
  auto flushed = m_inner.flush_folder(folder);
  const auto opened = m_opened.find(folder.value);
  if (flushed && opened != m_opened.end() && opened->second.folder) {
    // Covers this one folder's names, not what is inside its subfolders. A new subfolder that was
    // not flushed itself therefore comes back empty under the strict model.
    m_durable_folders[*opened->second.folder] = entries_of(*opened->second.folder);
  }
  return flushed;
}

fs::Result<bool> PowerLossFileSystem::try_lock(fs::Handle folder) {
  return m_inner.try_lock(folder);
}

fs::Result<fs::Handle> PowerLossFileSystem::open_file(fs::Handle at, const std::string& name,
                                                      fs::Access access, fs::Follow follow) {
  auto opened = m_inner.open_file(at, name, access, follow);
  if (opened) track_file(*opened);
  return opened;
}

fs::Result<fs::Handle> PowerLossFileSystem::create_file(fs::Handle folder,
                                                        const std::string& name) {
  take_crash_point();
  auto created = m_inner.create_file(folder, name);
  if (!created) return created;
  // A new file: nothing of it is durable until it is flushed.
  auto info = m_inner.info(*created);
  if (info) {
    const FileState empty{std::make_shared<const std::string>(), 0600};
    m_nodes.push_back({empty, empty});
    // Assigned rather than inserted: a file system may reuse the id of a removed file, and the new
    // file must not inherit the old node.
    m_live[std::pair(info->id.volume, info->id.file)] = m_nodes.size() - 1;
    m_opened[created->value] = {.node = m_nodes.size() - 1, .position = 0, .folder = std::nullopt};
  }
  return created;
}

fs::Result<fs::Handle> PowerLossFileSystem::create_unnamed(fs::Handle folder) {
  take_crash_point();
  auto created = m_inner.create_unnamed(folder);
  if (!created) return created;
  auto info = m_inner.info(*created);
  if (info) {
    const FileState empty{std::make_shared<const std::string>(), 0600};
    m_nodes.push_back({empty, empty});
    // The node exists before the file has a name. After link_unnamed(), walk() finds the same id
    // and so the same bytes.
    m_live[std::pair(info->id.volume, info->id.file)] = m_nodes.size() - 1;
    m_opened[created->value] = {.node = m_nodes.size() - 1, .position = 0, .folder = std::nullopt};
  }
  return created;
}

fs::Result<void> PowerLossFileSystem::link_unnamed(fs::Handle file, fs::Handle folder,
                                                   const std::string& name) {
  take_crash_point();
  return m_inner.link_unnamed(file, folder, name);
}

fs::Result<void> PowerLossFileSystem::rename(fs::Handle file, fs::Handle folder,
                                             const std::string& from, const std::string& to,
                                             fs::Replace replace) {
  take_crash_point();
  return m_inner.rename(file, folder, from, to, replace);
}

// The durable entry stays until the folder is flushed, and the node stays for good, so older
// points can still bring the file back.
fs::Result<void> PowerLossFileSystem::remove(fs::Handle at, const std::string& name) {
  take_crash_point();
  return m_inner.remove(at, name);
}

fs::Result<fs::FileInfo> PowerLossFileSystem::info(fs::Handle file) { return m_inner.info(file); }

fs::Result<fs::FileInfo> PowerLossFileSystem::info_at(fs::Handle at, const std::string& name,
                                                      fs::Follow follow) {
  return m_inner.info_at(at, name, follow);
}

fs::Result<std::size_t> PowerLossFileSystem::read_at(fs::Handle file, std::uint64_t offset,
                                                     std::span<std::uint8_t> out) {
  return m_inner.read_at(file, offset, out);
}

// Records the count the inner call reports, which may be less than was asked for.
fs::Result<std::size_t> PowerLossFileSystem::write(fs::Handle file,
                                                   std::span<const std::uint8_t> bytes) {
  take_crash_point();
  auto written = m_inner.write(file, bytes);
  const auto opened = m_opened.find(file.value);
  if (written && opened != m_opened.end() && opened->second.node) {
    Node& node = m_nodes[*opened->second.node];
    std::string content = node.current.bytes ? *node.current.bytes : std::string();
    const auto position = static_cast<std::size_t>(opened->second.position);
    // The position can lie past the end. After ten bytes written, a set_size() to 4 and a two-byte
    // write, the record grows to 12 bytes with zeros in 4 to 9.
    if (content.size() < position + *written) content.resize(position + *written);
    content.replace(position, *written, reinterpret_cast<const char*>(bytes.data()), *written);
    node.current.bytes = std::make_shared<const std::string>(std::move(content));
    opened->second.position += *written;
  }
  return written;
}

fs::Result<void> PowerLossFileSystem::flush_file(fs::Handle file) {
  take_crash_point();
  auto flushed = m_inner.flush_file(file);
  const auto opened = m_opened.find(file.value);
  if (flushed && opened != m_opened.end() && opened->second.node) {
    Node& node = m_nodes[*opened->second.node];
    // Bytes and mode become durable together, but not the file's name, which needs flush_folder().
    node.durable = node.current;
  }
  return flushed;
}

fs::Result<void> PowerLossFileSystem::set_mode(fs::Handle file, std::uint32_t mode) {
  take_crash_point();
  auto set = m_inner.set_mode(file, mode);
  const auto opened = m_opened.find(file.value);
  if (set && opened != m_opened.end() && opened->second.node) {
    // Changes the current state alone; a cut before the next flush_file() brings back the old mode
    // unless metadata survives.
    m_nodes[*opened->second.node].current.mode = mode & 07777;
  }
  return set;
}

fs::Result<void> PowerLossFileSystem::set_size(fs::Handle file, std::uint64_t size) {
  take_crash_point();
  auto set = m_inner.set_size(file, size);
  const auto opened = m_opened.find(file.value);
  if (set && opened != m_opened.end() && opened->second.node) {
    Node& node = m_nodes[*opened->second.node];
    std::string content = node.current.bytes ? *node.current.bytes : std::string();
    // Growing pads with zeros and shrinking cuts the end off; the handle's write position stays
    // where it was.
    content.resize(static_cast<std::size_t>(size));
    node.current.bytes = std::make_shared<const std::string>(std::move(content));
  }
  return set;
}

fs::Result<void> PowerLossFileSystem::reserve(fs::Handle file, std::uint64_t bytes) {
  return m_inner.reserve(file, bytes);
}

fs::Result<void> PowerLossFileSystem::write_back(fs::Handle file, std::uint64_t offset,
                                                 std::uint64_t length, bool wait) {
  // Writing back makes nothing durable: the file's size and the folder's entry
  // may still be lost.
  return m_inner.write_back(file, offset, length, wait);
}

void PowerLossFileSystem::close(fs::Handle handle) noexcept {
  // Forgotten before the inner close, so a later handle with the same value can't pick up this
  // one's node or position.
  m_opened.erase(handle.value);
  m_inner.close(handle);
}

}  // namespace dervalon::test

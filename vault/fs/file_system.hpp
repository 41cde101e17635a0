// The vault's one door to the operating system's file system.
//
// Everything the vault does with files (its staged files and their durable
// renames, folder flushes, the lock, the leftovers sweep, owner and mode checks)
// goes through this small table of operations. Each platform implements it once
// (posix_file_system.cpp, and a Win32 sibling); tests wrap the real one to fail
// any call on demand or to record what a power cut would keep.
//
// Rules every implementation keeps:
// - Paths and names are UTF-8. A name is given relative to a folder handle, or,
//   with the folder `at_path`, is itself a path (absolute or relative to the
//   working directory).
// - A Handle is opaque: only the file system that gave it knows what it holds,
//   and only that file system closes it (see OpenHandle).
// - A failure carries its kind, which the vault decides on, and the text the
//   user sees: the system's own message followed by " (os error {code})".
// - Nothing is retried above the implementation; an interrupted call is made
//   again inside it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace dervalon::vault::fs {

// An open file or folder.
struct Handle {
  std::uint64_t value = 0;
  friend bool operator==(Handle, Handle) = default;
};

// The "folder" that makes a name a path of its own.
inline constexpr Handle at_path{~std::uint64_t{0}};

// What the vault decides on; everything else is `other`.
enum class ErrorKind {
  not_found,      // no entry of that name
  exists,         // the name is taken
  is_folder,      // a file was asked for and the name is a folder
  no_space,       // the disk or the user's quota is full
  not_supported,  // this file system cannot do it (the caller has another way)
  other,
};

struct Error {
  ErrorKind kind = ErrorKind::other;
  std::string text;
};

template <typename T>
using Result = std::expected<T, Error>;

enum class Follow { no, yes };      // whether a final symbolic link is followed
enum class Access { read, write };  // for open_file
enum class Replace { no, yes };     // whether a rename may replace an entry
enum class Kind { regular, folder, link, other };

// Identifies a file on its volume, for "is this the same file" questions.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

struct FileInfo {
  Kind kind = Kind::other;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;    // permission bits (07777); synthesised where the system has none
  bool owned_by_me = false;  // owned by the user this process runs as
  FileId id;
  std::int64_t modified_ns = 0;  // last change of the content
  std::int64_t changed_ns = 0;   // last change of the content or the metadata
};

class FileSystem {
 public:
  FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;
  virtual ~FileSystem() = default;

  // Folders.

  // Opens a folder for flushing, listing, locking and as the base of names.
  [[nodiscard]] virtual Result<Handle> open_folder(Handle at, const std::string& name,
                                                   Follow follow) = 0;
  // Creates one folder readable by this user alone; fails with `exists` when the
  // name is taken (by whatever kind of entry). The parent's entry is not flushed.
  [[nodiscard]] virtual Result<void> create_folder(Handle at, const std::string& name) = 0;
  // The names in the folder, without "." and "..", in no particular order.
  [[nodiscard]] virtual Result<std::vector<std::string>> list_folder(Handle folder) = 0;
  // Makes the folder's entries (creations, renames, removals) durable.
  [[nodiscard]] virtual Result<void> flush_folder(Handle folder) = 0;
  // One attempt at an exclusive lock that follows the folder, held until its
  // handle is closed or the process ends: true when taken, false when another
  // open handle holds it. Every process of the user meets it, in whatever
  // session. POSIX systems lock the folder itself; Windows, which locks no
  // folders, locks the file "{folder}.lock" beside it (opened, or created when
  // missing), so that nothing is added inside the folder.
  [[nodiscard]] virtual Result<bool> try_lock(Handle folder) = 0;

  // Files.

  // Opens an existing entry without blocking on a FIFO or device (its kind is
  // the caller's to check with info()).
  [[nodiscard]] virtual Result<Handle> open_file(Handle at, const std::string& name, Access access,
                                                 Follow follow) = 0;
  // Creates a new file for writing, readable by this user alone; fails with
  // `exists` when the name is taken. Where the system can, the file goes away by
  // itself should the process end before rename() names it (delete on close).
  [[nodiscard]] virtual Result<Handle> create_file(Handle folder, const std::string& name) = 0;
  // Creates a file without any name in the folder, readable by this user alone,
  // or fails with `not_supported` where the file system has no such files.
  [[nodiscard]] virtual Result<Handle> create_unnamed(Handle folder) = 0;
  // Gives an unnamed file a name; fails with `exists` when the name is taken.
  [[nodiscard]] virtual Result<void> link_unnamed(Handle file, Handle folder,
                                                  const std::string& name) = 0;
  // Renames the open `file`, now called `from` in `folder`, to `to` in one step:
  // a reader sees the old entry or the new one. With Replace::no a taken name
  // fails with `exists`, decided in the same step. Where the system has no such
  // step, a link and an unlink stand in for it; a failed unlink is reported,
  // with the file then under both names.
  [[nodiscard]] virtual Result<void> rename(Handle file, Handle folder, const std::string& from,
                                            const std::string& to, Replace replace) = 0;
  // Removes a file's name.
  [[nodiscard]] virtual Result<void> remove(Handle at, const std::string& name) = 0;

  [[nodiscard]] virtual Result<FileInfo> info(Handle file) = 0;
  [[nodiscard]] virtual Result<FileInfo> info_at(Handle at, const std::string& name,
                                                 Follow follow) = 0;

  // Reads up to `out.size()` bytes at `offset`; fewer only at the end of the file.
  [[nodiscard]] virtual Result<std::size_t> read_at(Handle file, std::uint64_t offset,
                                                    std::span<std::uint8_t> out) = 0;
  // Appends at the file's position; gives the number of bytes written (at least
  // one, or a failure).
  [[nodiscard]] virtual Result<std::size_t> write(Handle file,
                                                  std::span<const std::uint8_t> bytes) = 0;
  // Makes the file's bytes, length and mode durable.
  [[nodiscard]] virtual Result<void> flush_file(Handle file) = 0;
  // Sets the permission bits (where the system has them).
  [[nodiscard]] virtual Result<void> set_mode(Handle file, std::uint32_t mode) = 0;
  // Cuts or extends the file to `size` bytes.
  [[nodiscard]] virtual Result<void> set_size(Handle file, std::uint64_t size) = 0;
  // Allocates disk space for the file up to `bytes` from its start, without
  // changing its length. A hint: callers ignore a failure.
  [[nodiscard]] virtual Result<void> reserve(Handle file, std::uint64_t bytes) = 0;
  // Starts writing a range of the file to the disk and, with `wait`, waits for
  // it. A hint that makes nothing durable: callers ignore a failure.
  [[nodiscard]] virtual Result<void> write_back(Handle file, std::uint64_t offset,
                                                std::uint64_t length, bool wait) = 0;
  virtual void close(Handle handle) noexcept = 0;

  // The system.

  // Permission bits a new file gets by the user's defaults.
  [[nodiscard]] virtual std::uint32_t new_file_mode() = 0;
  // The system's text for a failure of the kind, as a call would give it.
  [[nodiscard]] virtual std::string error_text(ErrorKind kind) = 0;
};

// The file system of the platform the program runs on.
[[nodiscard]] FileSystem& system_file_system();

// A handle that its file system closes when it goes out of scope.
class OpenHandle {
 public:
  OpenHandle() = default;
  OpenHandle(FileSystem& file_system, Handle handle) : m_fs(&file_system), m_handle(handle) {}
  OpenHandle(OpenHandle&& other) noexcept
      : m_fs(std::exchange(other.m_fs, nullptr)), m_handle(other.m_handle) {}
  OpenHandle& operator=(OpenHandle&& other) noexcept {
    if (this != &other) {
      reset();
      m_fs = std::exchange(other.m_fs, nullptr);
      m_handle = other.m_handle;
    }
    return *this;
  }
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;
  ~OpenHandle() { reset(); }

  [[nodiscard]] Handle get() const { return m_handle; }
  [[nodiscard]] explicit operator bool() const { return m_fs != nullptr; }
  void reset() noexcept {
    if (m_fs != nullptr) std::exchange(m_fs, nullptr)->close(m_handle);
  }

 private:
  FileSystem* m_fs = nullptr;
  Handle m_handle;
};

// Wraps a freshly opened handle for its file system to close.
[[nodiscard]] inline Result<OpenHandle> adopt(FileSystem& file_system, Result<Handle> opened) {
  if (!opened) return std::unexpected(std::move(opened.error()));
  return OpenHandle(file_system, *opened);
}

// The failure's text, for the layers above, which carry texts only.
[[nodiscard]] inline std::unexpected<std::string> text_of(Error error) {
  return std::unexpected(std::move(error.text));
}

}  // namespace dervalon::vault::fs

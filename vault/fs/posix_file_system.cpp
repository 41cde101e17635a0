// The file system seam on Linux: each operation is one or two system calls.
#include "vault/fs/posix_file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/error_text.hpp"

namespace dervalon::vault::fs {
namespace {

// openat() and its relatives take AT_FDCWD as the working directory and ignore it when the name is
// absolute, which is how at_path turns a name into a path.
int fd_of(Handle handle) {
  if (handle == at_path) return AT_FDCWD;
  return static_cast<int>(handle.value);
}

// Takes only an open descriptor: -1 would widen to all ones, the value of at_path, and pass for
// the working directory.
Handle handle_of(int fd) { return Handle{static_cast<std::uint64_t>(fd)}; }

// Errors without a case, such as EACCES, or ELOOP from a link opened with O_NOFOLLOW, become
// `other` but keep their own text.
ErrorKind kind_of(int error) {
  switch (error) {
    case ENOENT:
      return ErrorKind::not_found;
    case EEXIST:
      return ErrorKind::exists;
    case EISDIR:
      return ErrorKind::is_folder;
    case ENOSPC:
    case EDQUOT:
      return ErrorKind::no_space;
    case EOPNOTSUPP:
      return ErrorKind::not_supported;
    default:
      return ErrorKind::other;
  }
}

Error error_of(int error) { return Error{kind_of(error), base::io_error_text(error)}; }

// Reads errno, so it has to run straight after the failed call. Where a close() comes in between,
// the methods save errno first and use error_of().
std::unexpected<Error> last_error() { return std::unexpected(error_of(errno)); }

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileInfo info_of(const struct stat& status) {
  FileInfo info;
  if (S_ISREG(status.st_mode)) {
    info.kind = Kind::regular;
  } else if (S_ISDIR(status.st_mode)) {
    info.kind = Kind::folder;
  } else if (S_ISLNK(status.st_mode)) {
    info.kind = Kind::link;
  }
  info.size = static_cast<std::uint64_t>(status.st_size);
  // Drops the file type bits: 0100640 becomes 0640.
  info.mode = status.st_mode & 07777;
  // The effective user does not change while the vault runs; asking once saves a
  // system call per file in large vaults.
  static const uid_t me = ::geteuid();
  info.owned_by_me = status.st_uid == me;
  info.id = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  info.modified_ns = nanoseconds(status.st_mtim);
  info.changed_ns = nanoseconds(status.st_ctim);
  return info;
}

Result<Handle> opened(int fd) {
  if (fd < 0) return last_error();
  return handle_of(fd);
}

Result<void> done(int result) {
  if (result != 0) return last_error();
  return {};
}

constexpr int follow_flag(Follow follow) { return follow == Follow::yes ? 0 : O_NOFOLLOW; }

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

Result<Handle> PosixFileSystem::open_folder(Handle at, const std::string& name, Follow follow) {
  return opened(
      ::openat(fd_of(at), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | follow_flag(follow)));
}

Result<void> PosixFileSystem::create_folder(Handle at, const std::string& name) {
  return done(::mkdirat(fd_of(at), name.c_str(), 0700));
}

Result<std::vector<std::string>> PosixFileSystem::list_folder(Handle folder) {
  // A descriptor of its own, since closedir() closes the one it reads.
  const int fd = ::openat(fd_of(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  // On success the stream owns the descriptor and closedir() closes it; on failure the descriptor
  // is still ours, hence the close() below.
  const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(error_of(error));
  }
  std::vector<std::string> names;
  for (;;) {
    // readdir() answers null both at the end and on a failure, but sets errno only on a failure.
    // Clearing it before each call lets the test after the loop tell the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return last_error();
  return names;
}

Result<void> PosixFileSystem::flush_folder(Handle folder) { return done(::fsync(fd_of(folder))); }

// flock() ties the lock to the open file description, so a second open_folder() of the same folder
// meets it even within this process. Only an interrupted call goes round again.
Result<bool> PosixFileSystem::try_lock(Handle folder) {
  for (;;) {
    if (::flock(fd_of(folder), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return last_error();
  }
}

Result<Handle> PosixFileSystem::open_file(Handle at, const std::string& name, Access access,
                                          Follow follow) {
  const int mode = access == Access::read ? O_RDONLY : O_WRONLY;
  // O_NONBLOCK lets the open of a FIFO return without waiting for the other end; for writing, with
  // no reader there, it fails instead.
  return opened(::openat(fd_of(at), name.c_str(),
                         mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | follow_flag(follow)));
}

Result<Handle> PosixFileSystem::create_file(Handle folder, const std::string& name) {
  const int fd =
      ::openat(fd_of(folder), name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return last_error();
  // A umask never widens the mode, but a folder's default ACL could.
  if (::fchmod(fd, 0600) != 0) {
    // close() and unlinkat() may overwrite errno, so the cause is saved first. The name is removed
    // so that another try does not meet `exists`.
    const int error = errno;
    ::close(fd);
    ::unlinkat(fd_of(folder), name.c_str(), 0);
    return std::unexpected(error_of(error));
  }
  return handle_of(fd);
}

Result<Handle> PosixFileSystem::create_unnamed(Handle folder) {
  // O_EXCL is left out because, with O_TMPFILE, it would forbid link_unnamed() to name the file
  // later.
  const int fd = ::openat(fd_of(folder), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) return handle_of(fd);
  // Kernels and file systems without O_TMPFILE answer in one of these ways.
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
    // One error stands for all three: EISDIR and EINVAL by themselves would come out as
    // `is_folder` and `other`, not as `not_supported`.
    return std::unexpected(error_of(EOPNOTSUPP));
  }
  return last_error();
}

Result<void> PosixFileSystem::link_unnamed(Handle file, Handle folder, const std::string& name) {
  // Descriptor 7 gives /proc/self/fd/7, a symbolic link to the open file. AT_SYMLINK_FOLLOW makes
  // linkat() link that file and not the /proc entry. This needs /proc mounted.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_of(file));
  return done(::linkat(AT_FDCWD, self.c_str(), fd_of(folder), name.c_str(), AT_SYMLINK_FOLLOW));
}

Result<void> PosixFileSystem::rename(Handle /*file*/, Handle folder, const std::string& from,
                                     const std::string& to, Replace replace) {
  const int folder_fd = fd_of(folder);
  if (replace == Replace::yes)
    return done(::renameat(folder_fd, from.c_str(), folder_fd, to.c_str()));
  if (::renameat2(folder_fd, from.c_str(), folder_fd, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // EINVAL is the answer of a file system that lacks the flag. Other errors, EEXIST for a taken
  // name among them, are final.
  if (errno != EINVAL) return last_error();
  // A file system without RENAME_NOREPLACE gets a hard link instead, which fails
  // the same way on a taken name, and then loses the old name. Should that
  // fail, the old name stays beside the new one and the failure is reported:
  // the caller, who finds its file under the new name, removes the old one.
  if (::linkat(folder_fd, from.c_str(), folder_fd, to.c_str(), 0) != 0) return last_error();
  return done(::unlinkat(folder_fd, from.c_str(), 0));
}

Result<void> PosixFileSystem::remove(Handle at, const std::string& name) {
  return done(::unlinkat(fd_of(at), name.c_str(), 0));
}

Result<FileInfo> PosixFileSystem::info(Handle file) {
  struct stat status {};
  if (::fstat(fd_of(file), &status) != 0) return last_error();
  return info_of(status);
}

Result<FileInfo> PosixFileSystem::info_at(Handle at, const std::string& name, Follow follow) {
  struct stat status {};
  const int flags = follow == Follow::yes ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::fstatat(fd_of(at), name.c_str(), &status, flags) != 0) return last_error();
  return info_of(status);
}

Result<std::size_t> PosixFileSystem::read_at(Handle file, std::uint64_t offset,
                                             std::span<std::uint8_t> out) {
  std::size_t total = 0;
  // pread() may give less than asked, so the loop runs until `out` is full or a read gives 0.
  // Asked for 100 bytes at 4096 and given 60, it next asks for 40 at 4156.
  while (total < out.size()) {
    const ssize_t got = ::pread(fd_of(file), out.data() + total, out.size() - total,
                                static_cast<off_t>(offset + total));
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

Result<std::size_t> PosixFileSystem::write(Handle file, std::span<const std::uint8_t> bytes) {
  for (;;) {
    const ssize_t written = ::write(fd_of(file), bytes.data(), bytes.size());
    if (written > 0 || bytes.empty()) return static_cast<std::size_t>(written < 0 ? 0 : written);
    if (written < 0 && errno == EINTR) continue;
    // Zero bytes written for a non-empty span would leave a caller's loop without progress, so it
    // is reported as a full disk.
    if (written == 0) return std::unexpected(error_of(ENOSPC));
    return last_error();
  }
}

Result<void> PosixFileSystem::flush_file(Handle file) { return done(::fsync(fd_of(file))); }

Result<void> PosixFileSystem::set_mode(Handle file, std::uint32_t mode) {
  return done(::fchmod(fd_of(file), static_cast<mode_t>(mode)));
}

Result<void> PosixFileSystem::set_size(Handle file, std::uint64_t size) {
  return done(::ftruncate(fd_of(file), static_cast<off_t>(size)));
}

Result<void> PosixFileSystem::reserve(Handle file, std::uint64_t bytes) {
  return done(::fallocate(fd_of(file), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)));
}

Result<void> PosixFileSystem::write_back(Handle file, std::uint64_t offset, std::uint64_t length,
                                         bool wait) {
  // With `wait`, pages already being written are waited for first, so that changes made to them
  // since are written too. Without it the call only starts the writing. A `length` of 0 means up
  // to the end of the file.
  const unsigned flags =
      wait ? SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER
           : SYNC_FILE_RANGE_WRITE;
  return done(::sync_file_range(fd_of(file), static_cast<off64_t>(offset),
                                static_cast<off64_t>(length), flags));
}

// Linux frees the descriptor even when close() reports a failure, so the call is not repeated:
// that could close a descriptor opened since.
void PosixFileSystem::close(Handle handle) noexcept { ::close(fd_of(handle)); }

std::uint32_t PosixFileSystem::new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The mask takes bits away: 022 leaves 0644, 077 leaves 0600.
  return 0666 & ~mask;
}

std::string PosixFileSystem::error_text(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::not_found:
      return base::io_error_text(ENOENT);
    case ErrorKind::exists:
      return base::io_error_text(EEXIST);
    case ErrorKind::is_folder:
      return base::io_error_text(EISDIR);
    case ErrorKind::no_space:
      return base::io_error_text(ENOSPC);
    case ErrorKind::not_supported:
      return base::io_error_text(EOPNOTSUPP);
    case ErrorKind::other:
      break;
  }
  // `other` has no errno of its own, so the text of EIO stands in.
  return base::io_error_text(EIO);
}

FileSystem& system_file_system() {
  static PosixFileSystem posix;
  return posix;
}

}  // namespace dervalon::vault::fs

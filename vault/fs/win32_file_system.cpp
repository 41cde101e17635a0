// The file system seam on Windows. Paths are UTF-8 inside and UTF-16 at every call, made
// absolute and given the "\\?\" prefix, so long paths work without the system's opt-in.

#include "vault/fs/win32_file_system.hpp"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "base/error_text.hpp"
#include "base/utf16.hpp"
#include "vault/step_hook.hpp"

namespace dervalon::vault::fs {
namespace {

// Error codes that mingw-w64's headers do not name.
constexpr DWORD error_directory_not_supported = 336;
constexpr DWORD error_disk_quota_exceeded = 1295;

// What a Handle points at: the system's handle and the absolute path it was opened by,
// which names in that folder are joined to (Windows has no openat). `lock` is the lock
// file that try_lock locked, unlocked and closed with the handle.
struct Entry {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring path;
  HANDLE lock = nullptr;
};

Entry& entry_of(Handle handle) {
  return *reinterpret_cast<Entry*>(static_cast<std::uintptr_t>(handle.value));
}

Handle handle_of(std::unique_ptr<Entry> entry) {
  return Handle{static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(entry.release()))};
}

ErrorKind kind_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ErrorKind::not_found;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return ErrorKind::exists;
    case error_directory_not_supported:
      return ErrorKind::is_folder;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case error_disk_quota_exceeded:
      return ErrorKind::no_space;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ErrorKind::not_supported;
    default:
      return ErrorKind::other;
  }
}

Error error_of(DWORD error) {
  return Error{kind_of(error), base::io_error_text(static_cast<int>(error))};
}

std::unexpected<Error> last_error() { return std::unexpected(error_of(::GetLastError())); }

std::unexpected<Error> failure(DWORD error) { return std::unexpected(error_of(error)); }

// `text` in UTF-16, or nothing when it is not valid UTF-8.
std::optional<std::wstring> wide(const std::string& text) {
  const auto utf16 = base::utf8_to_utf16(text);
  if (!utf16) return std::nullopt;
  std::wstring out(utf16->begin(), utf16->end());
  std::replace(out.begin(), out.end(), L'/', L'\\');
  return out;
}

// The absolute, "\\?\"-prefixed form of a path given on its own.
Result<std::wstring> absolute(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\")) return path;
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return last_error();
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return last_error();
  full.resize(length);
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The path of `name` in the folder `at`, or of `name` itself with `at_path`.
Result<std::wstring> path_of(Handle at, const std::string& name) {
  const auto wide_name = wide(name);
  if (!wide_name) return failure(ERROR_INVALID_NAME);
  if (at == at_path) return absolute(*wide_name);
  std::wstring path = entry_of(at).path;
  if (!path.ends_with(L'\\')) path += L'\\';
  return path + *wide_name;
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What names the lock file beside a locked folder.
constexpr std::wstring_view lock_file_suffix = L".lock";

// Opens `path`; with Follow::no a final symbolic link (a reparse point) is opened itself.
Result<Handle> open_path(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                         DWORD flags, Follow follow) {
  if (follow == Follow::no) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  const HANDLE handle =
      ::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  auto entry = std::make_unique<Entry>();
  entry->handle = handle;
  entry->path = path;
  return handle_of(std::move(entry));
}

std::int64_t unix_nanoseconds(LARGE_INTEGER time) {
  // FILETIME counts 100 ns steps since 1601-01-01.
  constexpr std::int64_t unix_epoch = 116'444'736'000'000'000;
  return (time.QuadPart - unix_epoch) * 100;
}

// The user this process runs as, as a SID kept for the process's life.
PSID current_user() {
  static const std::unique_ptr<std::uint8_t[]> user = [] {
    HANDLE token = nullptr;
    std::unique_ptr<std::uint8_t[]> buffer;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
      DWORD size = 0;
      ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
      buffer = std::make_unique<std::uint8_t[]>(size);
      if (!::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) buffer.reset();
      ::CloseHandle(token);
    }
    return buffer;
  }();
  return user ? reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid : nullptr;
}

// True when the file's owner is this user, or the Administrators group while this
// process runs elevated (Windows makes that group the owner of what an elevated member
// creates).
bool owned_by_me(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool mine = false;
  const PSID user = current_user();
  if (owner != nullptr && user != nullptr) {
    mine = ::EqualSid(owner, user) != 0;
    if (!mine && ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) {
      BOOL member = FALSE;
      mine = ::CheckTokenMembership(nullptr, owner, &member) && member;
    }
  }
  ::LocalFree(descriptor);
  return mine;
}

Result<FileInfo> info_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION about{};
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandle(handle, &about) ||
      !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return last_error();
  }
  FileInfo info;
  const DWORD attributes = about.dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    info.kind = Kind::link;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.kind = Kind::folder;
  } else {
    info.kind = ::GetFileType(handle) == FILE_TYPE_DISK ? Kind::regular : Kind::other;
  }
  // Windows guards files with access lists, inherited here from the user's own profile
  // folder; the permission bits are made up to say the same.
  info.mode = info.kind == Kind::folder ? 0700 : 0600;
  if (info.kind != Kind::folder && (attributes & FILE_ATTRIBUTE_READONLY) != 0) info.mode = 0400;
  info.size = (static_cast<std::uint64_t>(about.nFileSizeHigh) << 32) | about.nFileSizeLow;
  info.owned_by_me = owned_by_me(handle);
  info.id = {about.dwVolumeSerialNumber,
             (static_cast<std::uint64_t>(about.nFileIndexHigh) << 32) | about.nFileIndexLow};
  info.modified_ns = unix_nanoseconds(basic.LastWriteTime);
  info.changed_ns = unix_nanoseconds(basic.ChangeTime);
  return info;
}

Result<void> set_delete_on_close(HANDLE handle, bool on) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = on ? TRUE : FALSE;
  if (!::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition)) {
    return last_error();
  }
  return {};
}

}  // namespace

Result<Handle> Win32FileSystem::open_folder(Handle at, const std::string& name, Follow follow) {
  auto path = path_of(at, name);
  if (!path) return std::unexpected(path.error());
  auto opened = open_path(*path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL,
                          share_all, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, follow);
  if (!opened) return opened;
  BY_HANDLE_FILE_INFORMATION about{};
  const HANDLE handle = entry_of(*opened).handle;
  DWORD error = ERROR_SUCCESS;
  if (!::GetFileInformationByHandle(handle, &about)) {
    error = ::GetLastError();
  } else if ((about.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = ERROR_CANT_RESOLVE_FILENAME;  // a link where a folder was asked for
  } else if ((about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = ERROR_DIRECTORY;
  }
  if (error != ERROR_SUCCESS) {
    close(*opened);
    return failure(error);
  }
  return opened;
}

Result<void> Win32FileSystem::create_folder(Handle at, const std::string& name) {
  auto path = path_of(at, name);
  if (!path) return std::unexpected(path.error());
  // The new folder inherits the access list of its parent, the user's own profile.
  if (!::CreateDirectoryW(path->c_str(), nullptr)) return last_error();
  return {};
}

Result<std::vector<std::string>> Win32FileSystem::list_folder(Handle folder) {
  std::wstring pattern = entry_of(folder).path;
  if (!pattern.ends_with(L'\\')) pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
  std::vector<std::string> names;
  if (search == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return names;
    return last_error();
  }
  DWORD error = ERROR_SUCCESS;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") {
      names.push_back(base::utf16_to_utf8(std::u16string(name.begin(), name.end())));
    }
  } while (::FindNextFileW(search, &found));
  error = ::GetLastError();
  ::FindClose(search);
  if (error != ERROR_NO_MORE_FILES) return failure(error);
  return names;
}

Result<void> Win32FileSystem::flush_folder(Handle folder) {
  // A folder's entries are flushed through a handle that may write to it.
  auto opened = open_path(entry_of(folder).path, GENERIC_WRITE, share_all, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, Follow::yes);
  if (!opened) return std::unexpected(opened.error());
  const bool flushed = ::FlushFileBuffers(entry_of(*opened).handle) != 0;
  const DWORD error = ::GetLastError();
  close(*opened);
  if (!flushed) return failure(error);
  return {};
}

Result<bool> Win32FileSystem::try_lock(Handle folder) {
  // Windows locks byte ranges of files, not folders, and the vault folder's contents are
  // the same on every system: the lock is on the file "{folder}.lock" beside the folder,
  // in the same private parent. A lock on a file is the file's, whichever session the
  // process that holds it runs in, and the system drops it when that process ends.
  Entry& entry = entry_of(folder);
  if (entry.lock != nullptr) return true;
  std::wstring path = entry.path;
  while (path.ends_with(L'\\')) path.pop_back();
  path += lock_file_suffix;
  // Opened when it is there, so a file left (or put) there blocks nothing; shared, so
  // that every other process may open it to try the lock. A new one inherits the
  // parent's access list, the user's own.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // Another process holds the file open without sharing it.
    if (error == ERROR_SHARING_VIOLATION) return false;
    return failure(error);
  }
  OVERLAPPED from_start{};
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                    MAXDWORD, &from_start)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (error == ERROR_LOCK_VIOLATION) return false;
    return failure(error);
  }
  entry.lock = file;
  return true;
}

Result<Handle> Win32FileSystem::open_file(Handle at, const std::string& name, Access access,
                                          Follow follow) {
  auto path = path_of(at, name);
  if (!path) return std::unexpected(path.error());
  if (access == Access::read) {
    // Folders open too, as on POSIX systems; the caller checks the kind.
    return open_path(*path, GENERIC_READ, share_all, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     follow);
  }
  auto opened = open_path(*path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING,
                          FILE_FLAG_WRITE_THROUGH, follow);
  if (!opened && ::GetLastError() == ERROR_ACCESS_DENIED) {
    const DWORD attributes = ::GetFileAttributesW(path->c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return failure(error_directory_not_supported);
    }
  }
  return opened;
}

Result<Handle> Win32FileSystem::create_file(Handle folder, const std::string& name) {
  auto path = path_of(folder, name);
  if (!path) return std::unexpected(path.error());
  // DELETE access, and FILE_SHARE_DELETE, let the file be renamed while it is open.
  auto opened =
      open_path(*path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, Follow::yes);
  if (!opened) return opened;
  // Until rename() names it, the file goes away with its last handle, also when the
  // process is killed.
  if (auto marked = set_delete_on_close(entry_of(*opened).handle, true); !marked) {
    close(*opened);
    ::DeleteFileW(path->c_str());
    return std::unexpected(marked.error());
  }
  return opened;
}

Result<Handle> Win32FileSystem::create_unnamed(Handle /*folder*/) {
  return failure(ERROR_NOT_SUPPORTED);
}

Result<void> Win32FileSystem::link_unnamed(Handle /*file*/, Handle /*folder*/,
                                           const std::string& /*name*/) {
  return failure(ERROR_NOT_SUPPORTED);
}

Result<void> Win32FileSystem::rename(Handle file, Handle folder, const std::string& from,
                                     const std::string& to, Replace replace) {
  auto from_path = path_of(folder, from);
  if (!from_path) return std::unexpected(from_path.error());
  auto to_path = path_of(folder, to);
  if (!to_path) return std::unexpected(to_path.error());
  // A file made by create_file is complete once it is renamed: it must outlive its handle.
  // Kept first, so that a process killed in between leaves the file under its old
  // name, where whoever made it looks for it, rather than a renamed file that goes.
  if (auto kept = set_delete_on_close(entry_of(file).handle, false); !kept) return kept;
  detail::reached_step("rename-kept-on-close");
  DWORD flags = MOVEFILE_WRITE_THROUGH;
  if (replace == Replace::yes) flags |= MOVEFILE_REPLACE_EXISTING;
  if (!::MoveFileExW(from_path->c_str(), to_path->c_str(), flags)) {
    const DWORD error = ::GetLastError();
    // The staged file goes away again with its handle.
    static_cast<void>(set_delete_on_close(entry_of(file).handle, true));
    return failure(error);
  }
  entry_of(file).path = *to_path;
  return {};
}

Result<void> Win32FileSystem::remove(Handle at, const std::string& name) {
  auto path = path_of(at, name);
  if (!path) return std::unexpected(path.error());
  if (!::DeleteFileW(path->c_str())) return last_error();
  return {};
}

Result<FileInfo> Win32FileSystem::info(Handle file) { return info_of(entry_of(file).handle); }

Result<FileInfo> Win32FileSystem::info_at(Handle at, const std::string& name, Follow follow) {
  auto path = path_of(at, name);
  if (!path) return std::unexpected(path.error());
  auto opened = open_path(*path, FILE_READ_ATTRIBUTES | READ_CONTROL, share_all, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, follow);
  if (!opened) return std::unexpected(opened.error());
  auto info = info_of(entry_of(*opened).handle);
  close(*opened);
  return info;
}

Result<std::size_t> Win32FileSystem::read_at(Handle file, std::uint64_t offset,
                                             std::span<std::uint8_t> out) {
  std::size_t total = 0;
  while (total < out.size()) {
    const std::uint64_t at = offset + total;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    const auto wanted = static_cast<DWORD>(
        std::min<std::size_t>(out.size() - total, std::numeric_limits<DWORD>::max()));
    DWORD got = 0;
    if (!::ReadFile(entry_of(file).handle, out.data() + total, wanted, &got, &position)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return last_error();
    }
    if (got == 0) break;
    total += got;
  }
  return total;
}

Result<std::size_t> Win32FileSystem::write(Handle file, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::size_t{0};
  const auto wanted =
      static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max()));
  DWORD written = 0;
  if (!::WriteFile(entry_of(file).handle, bytes.data(), wanted, &written, nullptr)) {
    return last_error();
  }
  if (written == 0) return failure(ERROR_DISK_FULL);
  return std::size_t{written};
}

Result<void> Win32FileSystem::flush_file(Handle file) {
  if (!::FlushFileBuffers(entry_of(file).handle)) return last_error();
  return {};
}

Result<void> Win32FileSystem::set_mode(Handle file, std::uint32_t mode) {
  // Only the read-only attribute has a meaning here; access lists stay inherited.
  FILE_BASIC_INFO basic{};
  const HANDLE handle = entry_of(file).handle;
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return last_error();
  }
  const DWORD before = basic.FileAttributes;
  if ((mode & 0222) == 0) {
    basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  } else {
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  }
  if (basic.FileAttributes == before) return {};
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) {
    return last_error();
  }
  return {};
}

Result<void> Win32FileSystem::set_size(Handle file, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(entry_of(file).handle, FileEndOfFileInfo, &end, sizeof end)) {
    return last_error();
  }
  return {};
}

Result<void> Win32FileSystem::reserve(Handle file, std::uint64_t bytes) {
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(bytes);
  if (!::SetFileInformationByHandle(entry_of(file).handle, FileAllocationInfo, &allocation,
                                    sizeof allocation)) {
    return last_error();
  }
  return {};
}

Result<void> Win32FileSystem::write_back(Handle /*file*/, std::uint64_t /*offset*/,
                                         std::uint64_t /*length*/, bool /*wait*/) {
  // Files are opened with write-through; there is nothing to start early.
  return {};
}

void Win32FileSystem::close(Handle handle) noexcept {
  if (handle == at_path) return;
  const std::unique_ptr<Entry> entry(&entry_of(handle));
  if (entry->lock != nullptr) {
    // Closing would unlock it too, but only once the system gets round to it.
    OVERLAPPED from_start{};
    ::UnlockFileEx(entry->lock, 0, MAXDWORD, MAXDWORD, &from_start);
    ::CloseHandle(entry->lock);
  }
  ::CloseHandle(entry->handle);
}

std::uint32_t Win32FileSystem::new_file_mode() { return 0600; }

std::string Win32FileSystem::error_text(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::not_found:
      return base::io_error_text(ERROR_FILE_NOT_FOUND);
    case ErrorKind::exists:
      return base::io_error_text(ERROR_ALREADY_EXISTS);
    case ErrorKind::is_folder:
      return base::io_error_text(error_directory_not_supported);
    case ErrorKind::no_space:
      return base::io_error_text(ERROR_DISK_FULL);
    case ErrorKind::not_supported:
      return base::io_error_text(ERROR_NOT_SUPPORTED);
    case ErrorKind::other:
      break;
  }
  return base::io_error_text(ERROR_GEN_FAILURE);
}

FileSystem& system_file_system() {
  static Win32FileSystem win32;
  return win32;
}

}  // namespace dervalon::vault::fs

// Preloaded into dervalon-cli by the fault-injection tests (LD_PRELOAD), never
// linked into a program. It counts the calls that reach the file system and
// makes one of them fail, or kills the process there:
//
//   DERVALON_FAULT_AT=N        the Nth counted call (1-based) is the faulty one;
//   DERVALON_FAULT_ACTION=...  "eio" or "enospc": it fails with that error without
//                              running; "kill": the process is killed before it;
//   DERVALON_FAULT_TRACE=path  each counted call's name is appended to the file;
//   DERVALON_FAULT_NO_TMPFILE  opens with O_TMPFILE fail with EOPNOTSUPP, as on a
//                              file system without unnamed files (not counted).
//
// close() still closes when it "fails", as the kernel does.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

// The value -1 matches no call, because `calls` is already 1 at the first comparison in fault();
// it stays unless both the number and the action are given.
static long fault_at = -1;
static int fault_errno = 0;  // 0 with fault_at set: kill
static int trace_fd = -1;
static int no_tmpfile = 0;
static long calls = 0;
static int ready = 0;

// Each wrapper gets here through fault(), and open() and openat() also call it directly. `ready`
// makes later calls return at once, so a change to the environment after the first one has no
// effect.
static void setup(void) {
  if (ready) return;
  ready = 1;
  const char* at = getenv("DERVALON_FAULT_AT");
  const char* action = getenv("DERVALON_FAULT_ACTION");
  if (at != NULL && action != NULL) {
    fault_at = strtol(at, NULL, 10);
    // Any action other than these two words leaves fault_errno at 0, which fault() takes as the
    // order to kill.
    if (strcmp(action, "eio") == 0) fault_errno = EIO;
    if (strcmp(action, "enospc") == 0) fault_errno = ENOSPC;
  }
  no_tmpfile = getenv("DERVALON_FAULT_NO_TMPFILE") != NULL;
  const char* trace = getenv("DERVALON_FAULT_TRACE");
  if (trace != NULL) {
    // Looked up past this library: the wrapper open() below would count the trace's own opening
    // and shift the number of every call after it.
    int (*real_open)(const char*, int, ...) =
        (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    // O_APPEND keeps the names already in the file, so several processes can trace into one;
    // O_CLOEXEC keeps the descriptor from passing to a program started by exec.
    trace_fd = real_open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
}

// Counts a call; gives the error it must fail with, or 0 to run it.
static int fault(const char* name) {
  setup();
  ++calls;
  // The name is written before the fault is decided, so the faulty call is in the trace too:
  // killed at call 3, the process leaves the third name as its last line.
  if (trace_fd >= 0) {
    ssize_t (*real_write)(int, const void*, size_t) =
        (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    char line[64];
    size_t length = strlen(name);
    // Keeps one byte of the 64 for the newline, so a longer name is cut to 63. "read" has length 4
    // and is written as 5 bytes.
    if (length > sizeof line - 1) length = sizeof line - 1;
    memcpy(line, name, length);
    line[length] = '\n';
    real_write(trace_fd, line, length + 1);
  }
  // An exact match, so a single call fails and the ones after it run, including those the program
  // makes to clean up.
  if (calls != fault_at) return 0;
  // SIGKILL cannot be caught: no exit handler runs and no stdio buffer is flushed, and the wrapped
  // call has not begun.
  if (fault_errno == 0) raise(SIGKILL);
  return fault_errno;
}

// RTLD_NEXT finds the definition after this library's own; calling the plain name would enter the
// wrapper again without end. The cast takes its type from the declared function.
#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))
// Returns from the function it is used in, so it fits only those that report failure as -1; the
// wrappers that return pointers set errno and return NULL themselves.
#define FAIL_WITH(value) \
  do {                   \
    errno = (value);     \
    return -1;           \
  } while (0)
// The name given is both the text traced and the call counted. On a fault the wrapper returns
// here, before the real function is reached.
#define CHECK(name)                     \
  do {                                  \
    int error_ = fault(#name);          \
    if (error_ != 0) FAIL_WITH(error_); \
  } while (0)

// The caller passes a mode only with these flags, and reading an argument that was not passed is
// undefined. Without them 0 is handed on, which the real call ignores.
static mode_t mode_argument(int flags, va_list args) {
  return (flags & (O_CREAT | __O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  // no_tmpfile is read before fault() would have set it, so the first open of the process needs
  // the environment read here.
  setup();
  if (no_tmpfile && (flags & __O_TMPFILE) == __O_TMPFILE) FAIL_WITH(EOPNOTSUPP);
  CHECK(open);
  return REAL(open)(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  setup();
  // Comes before CHECK, so the refused open takes no number and leaves no trace line.
  if (no_tmpfile && (flags & __O_TMPFILE) == __O_TMPFILE) FAIL_WITH(EOPNOTSUPP);
  CHECK(openat);
  return REAL(openat)(dir, path, flags, mode);
}

ssize_t read(int fd, void* buffer, size_t count) {
  CHECK(read);
  return REAL(read)(fd, buffer, count);
}

// A fault here means that no byte was written; this wrapper never makes a short write of its own.
ssize_t write(int fd, const void* buffer, size_t count) {
  CHECK(write);
  return REAL(write)(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  CHECK(pread);
  return REAL(pread)(fd, buffer, count, offset);
}

int stat(const char* path, struct stat* info) {
  CHECK(stat);
  return REAL(stat)(path, info);
}

int lstat(const char* path, struct stat* info) {
  CHECK(lstat);
  return REAL(lstat)(path, info);
}

int fstat(int fd, struct stat* info) {
  CHECK(fstat);
  return REAL(fstat)(fd, info);
}

int fstatat(int dir, const char* path, struct stat* info, int flags) {
  CHECK(fstatat);
  return REAL(fstatat)(dir, path, info, flags);
}

int fstatfs(int fd, struct statfs* info) {
  CHECK(fstatfs);
  return REAL(fstatfs)(fd, info);
}

int mkdir(const char* path, mode_t mode) {
  CHECK(mkdir);
  return REAL(mkdir)(path, mode);
}

// On a fault the data is not flushed at all, rather than flushed and then reported as failed.
int fsync(int fd) {
  CHECK(fsync);
  return REAL(fsync)(fd);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  CHECK(linkat);
  return REAL(linkat)(from_dir, from, to_dir, to, flags);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  CHECK(renameat);
  return REAL(renameat)(from_dir, from, to_dir, to);
}

int unlink(const char* path) {
  CHECK(unlink);
  return REAL(unlink)(path);
}

// Counted under its own name, apart from renameat, so the trace shows which of the two the program
// used.
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  CHECK(renameat2);
  return REAL(renameat2)(from_dir, from, to_dir, to, flags);
}

int unlinkat(int dir, const char* path, int flags) {
  CHECK(unlinkat);
  return REAL(unlinkat)(dir, path, flags);
}

int fchmod(int fd, mode_t mode) {
  CHECK(fchmod);
  return REAL(fchmod)(fd, mode);
}

int fchmodat(int dir, const char* path, mode_t mode, int flags) {
  CHECK(fchmodat);
  return REAL(fchmodat)(dir, path, mode, flags);
}

int ftruncate(int fd, off_t length) {
  CHECK(ftruncate);
  return REAL(ftruncate)(fd, length);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  CHECK(fallocate);
  return REAL(fallocate)(fd, mode, offset, length);
}

int flock(int fd, int operation) {
  CHECK(flock);
  return REAL(flock)(fd, operation);
}

off_t lseek(int fd, off_t offset, int whence) {
  CHECK(lseek);
  return REAL(lseek)(fd, offset, whence);
}

int sync_file_range(int fd, off64_t offset, off64_t length, unsigned int flags) {
  CHECK(sync_file_range);
  return REAL(sync_file_range)(fd, offset, length, flags);
}

ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
  CHECK(getrandom);
  return REAL(getrandom)(buffer, length, flags);
}

// Cannot use CHECK, which would return before the descriptor is closed. errno is set after the
// real close, so that call cannot overwrite the injected error.
int close(int fd) {
  const int error = fault("close");
  const int result = REAL(close)(fd);
  if (error != 0) FAIL_WITH(error);
  return result;
}

// After an injected failure the descriptor still belongs to the caller, since the real function
// never took it over.
DIR* fdopendir(int fd) {
  const int error = fault("fdopendir");
  if (error != 0) {
    errno = error;
    return NULL;
  }
  return REAL(fdopendir)(fd);
}

// NULL also marks the end of the folder, so only errno tells the injected failure from a complete
// listing.
struct dirent* readdir(DIR* dir) {
  const int error = fault("readdir");
  if (error != 0) {
    errno = error;
    return NULL;
  }
  return REAL(readdir)(dir);
}

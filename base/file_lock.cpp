/*
 * Takes flock locks without blocking in the call itself; waiting is done by trying again after a
 * sleep.
 */
#include "base/file_lock.hpp"

#include <sys/file.h>

#include <cerrno>
#include <thread>

namespace dervalon::base {

LockResult try_lock_exclusive(int fd) noexcept {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockResult::locked;
    if (errno == EWOULDBLOCK) return LockResult::held;
    if (errno != EINTR) return LockResult::failed;
  }
}

LockResult lock_exclusive_within(int fd, std::chrono::milliseconds wait,
                                 std::chrono::milliseconds pause) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const LockResult result = try_lock_exclusive(fd);
    // The deadline is checked after an attempt, so a `wait` of zero still tries once. The sleep is
    // not shortened to fit, so the call can overrun by about one `pause`.
    if (result != LockResult::held || std::chrono::steady_clock::now() >= deadline) return result;
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace dervalon::base

// Exclusive flock(2) locks.
#pragma once

#include <chrono>

namespace dervalon::base {

enum class LockResult {
  locked,  // this open file now holds the lock
  held,    // another open file holds it
  failed,  // flock failed; errno tells why
};

// One attempt at an exclusive lock on `fd` without blocking; an interrupted call is
// made again.
[[nodiscard]] LockResult try_lock_exclusive(int fd) noexcept;

// Tries every `pause` until the lock is taken, flock fails, or `wait` has passed
// (then `held`).
[[nodiscard]] LockResult lock_exclusive_within(int fd, std::chrono::milliseconds wait,
                                               std::chrono::milliseconds pause);

}  // namespace dervalon::base

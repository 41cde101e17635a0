/*
 * Lowers the calling thread's priority through its pseudo handle, which needs no closing.
 */
#include <windows.h>

#include "commands/thread_priority.hpp"

namespace dervalon::commands {

void lower_this_thread_priority() noexcept {
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace dervalon::commands

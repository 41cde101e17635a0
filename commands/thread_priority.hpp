// The command worker's scheduling priority.
#pragma once

namespace dervalon::commands {

// Lowers the calling thread's priority below the windows' thread: nice 10 on Linux,
// THREAD_PRIORITY_BELOW_NORMAL on Windows. Long commands keep the processor busy; the
// windows stay responsive meanwhile. A refusal by the system is harmless and ignored.
void lower_this_thread_priority() noexcept;

}  // namespace dervalon::commands

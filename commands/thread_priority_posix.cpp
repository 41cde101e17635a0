#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "commands/thread_priority.hpp"

namespace dervalon::commands {

void lower_this_thread_priority() noexcept {
  // On Linux a nice value belongs to a thread when it is set for the thread's id.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
}

}  // namespace dervalon::commands

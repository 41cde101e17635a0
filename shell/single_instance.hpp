// One running instance of the program per user session, as the program sees it. The
// platform's backend implements it (shell/platform/linux/ on a Linux desktop); a later
// launch hands its arguments to the running instance and ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace dervalon::shell {

enum class GuardRole {
  primary,      // this process is the running instance and holds the lock
  handed_over,  // another instance has the launch; the caller ends with exit code 0
  ordinary,     // the lock is held but nobody listens; run without a listener
};

// Called on the UI thread with a later launch's arguments (program first) and its
// working directory.
using SecondInstanceHandler = std::function<void(std::vector<std::string> args, std::string cwd)>;

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;

  [[nodiscard]] virtual GuardRole role() const = 0;

  // For primary: accepts later launches on the UI thread's event loop and calls
  // `handler` for each. Calling it again replaces the handler. Does nothing for the
  // other roles.
  virtual void listen(SecondInstanceHandler handler) = 0;
};

}  // namespace dervalon::shell

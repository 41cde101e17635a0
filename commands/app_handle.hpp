// What a host command body may ask of the running application.
#pragma once

#include <expected>
#include <string>

#include "local_ai/local_ai_status.hpp"
#include "vault/app_dirs.hpp"

namespace dervalon::commands {

// The two window commands. The desktop shell implements them; a program without
// windows answers with an error text.
class WindowCommands {
 public:
  virtual ~WindowCommands() = default;
  [[nodiscard]] virtual std::expected<void, std::string> open_workspace_window() = 0;
  [[nodiscard]] virtual std::expected<void, std::string> open_vault_window() = 0;
};

// The local AI probe, behind an interface so that tests can count or replace it.
class LocalAiProbe {
 public:
  virtual ~LocalAiProbe() = default;
  [[nodiscard]] virtual local_ai::LocalAiStatus status() = 0;
};

// The application handle that the dispatcher hands to each command body.
struct AppHandle {
  const vault::AppDirs& dirs;
  WindowCommands& windows;
  LocalAiProbe& local_ai;
};

}  // namespace dervalon::commands

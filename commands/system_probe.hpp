// The local AI probe as the programs run it: a real request each call.
#pragma once

#include "commands/app_handle.hpp"
#include "local_ai/local_ai_status.hpp"

namespace dervalon::commands {

class SystemLocalAiProbe final : public LocalAiProbe {
 public:
  local_ai::LocalAiStatus status() override { return local_ai::local_ai_status(); }
};

}  // namespace dervalon::commands

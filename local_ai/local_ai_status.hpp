// Probe of a local AI service: one GET to "{base}/api/tags" with a 2-second time-out.
#pragma once

#include <optional>
#include <string>

namespace dervalon::local_ai {

// The reply of the local_ai_status host command. `error` is empty exactly when
// `online` is true; empty optionals are written as JSON null.
struct LocalAiStatus {
  bool online = false;
  std::string base_url;
  std::optional<std::string> model;
  std::optional<std::string> error;
};

// Reads DERVALON_LOCAL_AI_URL and DERVALON_LOCAL_AI_MODEL afresh and probes the
// service. Never fails: every failure is reported inside the record.
[[nodiscard]] LocalAiStatus local_ai_status();

}  // namespace dervalon::local_ai

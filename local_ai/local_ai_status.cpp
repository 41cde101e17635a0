#include "local_ai/local_ai_status.hpp"

#include <utility>

#include "base/environment.hpp"
#include "base/utf8.hpp"
#include "local_ai/http_reason.hpp"
#include "local_ai/probe_address.hpp"

namespace dervalon::local_ai {
namespace {

// The variable's value, or nothing when it is not set or is not valid UTF-8. An empty value
// counts as set; blanks are kept.
std::optional<std::string> read_env(const char* name) {
  std::optional<std::string> value = base::environment_variable(name);
  if (value && !base::is_valid_utf8(*value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

LocalAiStatus local_ai_status() {
  LocalAiStatus status;
  status.base_url = read_env("DERVALON_LOCAL_AI_URL").value_or(std::string(k_default_base_url));
  status.model = read_env("DERVALON_LOCAL_AI_MODEL");

  const std::expected<long, std::string> answer =
      probe_status(request_address(status.base_url), k_probe_timeout);
  if (!answer) {
    status.error = answer.error();
  } else if (*answer >= 200 && *answer <= 299) {
    status.online = true;
  } else {
    status.error = http_status_text(*answer);
  }
  return status;
}

}  // namespace dervalon::local_ai

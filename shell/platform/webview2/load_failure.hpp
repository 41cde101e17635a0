// Why a load failed, from the runtime's web error status: the shared Turkish sentence
// (network_failure.hpp) for the common network failures, and the runtime's code apart,
// for the small print.
#pragma once

#include "shell/platform/webview2/sdk.hpp"
#include "shell/workspace_policy.hpp"

namespace dervalon::shell::webview2 {

[[nodiscard]] LoadFailure load_failure(COREWEBVIEW2_WEB_ERROR_STATUS status);

}  // namespace dervalon::shell::webview2

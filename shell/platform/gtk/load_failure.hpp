// Why a workspace page failed to load, from WebKitGTK's error, as the workspace
// policy's failure page gives it.
#pragma once

#include <glib.h>

#include "shell/workspace_policy.hpp"

namespace dervalon::shell::gtk {

// The Turkish sentence for the common network failures, with the engine's own text
// kept apart for the small print; no sentence for the other failures.
[[nodiscard]] LoadFailure load_failure_reason(const GError* error);

}  // namespace dervalon::shell::gtk

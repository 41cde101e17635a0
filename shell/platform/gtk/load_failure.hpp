// The reason a workspace page failed to load, as the error page gives it.
#pragma once

#include <glib.h>

#include <string>

namespace dervalon::shell::gtk {

// The Turkish sentence for the common network failures, with the engine's own text
// kept apart for the small print; `sentence` is the engine's text when it has none.
struct LoadFailureReason {
  std::string sentence;
  std::string engine_text;
};

[[nodiscard]] LoadFailureReason load_failure_reason(const GError* error);

}  // namespace dervalon::shell::gtk

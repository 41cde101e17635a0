// The web processes run in WebKitGTK's bubblewrap sandbox: a page that breaks
// into its web process still cannot read the user's files or reach the session.
// DERVALON_WEB_SANDBOX=0 turns the sandbox off for systems where it cannot start
// (no user namespaces); anything else, or nothing, leaves it on.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace dervalon::shell::gtk {

// Name of the environment variable that turns the sandbox off with the value "0".
inline constexpr const char* web_sandbox_variable = "DERVALON_WEB_SANDBOX";

struct WebSandbox {
  bool enabled = true;
  // Why the sandbox cannot start here, when it is wanted and cannot.
  std::optional<std::string> problem;
};

// Reads the setting and, when the sandbox is wanted, checks once that bubblewrap
// and xdg-dbus-proxy are there and that bubblewrap can start.
[[nodiscard]] WebSandbox choose_web_sandbox();

// The text the user and the error stream get when the sandbox cannot start.
[[nodiscard]] std::string web_sandbox_problem_text(const std::string& problem);

}  // namespace dervalon::shell::gtk

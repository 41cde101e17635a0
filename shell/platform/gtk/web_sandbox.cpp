/*
 * Decides whether the web processes get a sandbox by testing, in order, the environment setting,
 * the helper programs, the session bus socket and a trial run of bwrap. The first check that fails
 * ends the search with `enabled` still true and its reason in `problem`, which keeps a wanted
 * sandbox that cannot start apart from one switched off. A second function wraps such a reason in
 * the Turkish text for the user.
 */
#include "shell/platform/gtk/web_sandbox.hpp"

#include <cstdlib>
#include <string_view>

#include "shell/platform/gtk/glib_holders.hpp"

namespace dervalon::shell::gtk {

WebSandbox choose_web_sandbox() {
  const char* setting = std::getenv(web_sandbox_variable);
  // Only the exact text 0 switches the sandbox off; "false", "00" or an empty value go on to the
  // checks.
  if (setting != nullptr && std::string_view(setting) == "0")
    return {.enabled = false, .problem = std::nullopt};
  for (const char* program : {"bwrap", "xdg-dbus-proxy"}) {
    const GCharPtr found(g_find_program_in_path(program));
    if (found == nullptr) {
      return {.enabled = true, .problem = std::string(program) + " is not installed"};
    }
  }
  // The sandbox hands the session bus's socket on to the web processes; a socket
  // path that does not exist keeps it from starting at all.
  if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    const std::string_view address(bus);
    constexpr std::string_view unix_path = "unix:path=";
    if (address.starts_with(unix_path)) {
      // The path ends at the first comma: in unix:path=/run/user/1000/bus,guid=ab it is at index
      // 28, and 28 - 10 leaves 18 characters. Without a comma, npos - 10 still reaches far past
      // the end, so substr takes the rest.
      const std::string path(
          address.substr(unix_path.size(), address.find(',') - unix_path.size()));
      if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
        return {.enabled = true, .problem = "the session bus " + path + " does not exist"};
      }
    }
  }
  // The namespaces WebKit asks bubblewrap for; a system without user namespaces
  // (or with them closed to unprivileged users) fails here.
  const char* argv[] = {"bwrap",
                        "--unshare-user-try",
                        "--unshare-pid",
                        "--unshare-ipc",
                        "--unshare-net",
                        "--die-with-parent",
                        "--ro-bind",
                        "/",
                        "/",
                        "true",
                        nullptr};
  gchar* error_output = nullptr;
  gint status = 0;
  GErrorHolder error;
  // Blocks the caller until the trial command exits; its error output is kept as the reason to
  // show.
  const bool ran = g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                                nullptr, nullptr, nullptr, &error_output, &status, error.out());
  const GCharPtr output(error_output);
  if (!ran) return {.enabled = true, .problem = error.message("bwrap cannot run")};
  if (!g_spawn_check_wait_status(status, nullptr)) {
    // Stripped in place, so `output` still owns the buffer; blank error output falls back to
    // "bwrap failed".
    std::string why = output != nullptr ? g_strstrip(output.get()) : "";
    return {.enabled = true, .problem = why.empty() ? "bwrap failed" : why};
  }
  return {.enabled = true, .problem = std::nullopt};
}

std::string web_sandbox_problem_text(const std::string& problem) {
  return "Web sayfaları için güvenlik korumalı alanı başlatılamadı (" + problem +
         "). Korumasız çalıştırmak için DERVALON_WEB_SANDBOX=0 ayarlayın.";
}

}  // namespace dervalon::shell::gtk

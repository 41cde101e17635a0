/*
 * Turns the GError of a failed page load into a LoadFailure by looking up its domain name and code
 * in a table of network failures.
 */
#include "shell/platform/gtk/load_failure.hpp"

#include <gio/gio.h>

#include <array>

#include "shell/network_failure.hpp"

namespace dervalon::shell::gtk {
namespace {

// WebKitGTK hands on the errors of GIO and libsoup, in their own domains.
constexpr std::string_view io_domain = "g-io-error-quark";

// Domains are kept as names because GLib assigns quark numbers at run time.
const std::array<NetworkFailureRule, 7> rules = {{
    {io_domain, G_IO_ERROR_CONNECTION_REFUSED, NetworkFailure::connection_refused},
    {io_domain, G_IO_ERROR_TIMED_OUT, NetworkFailure::timed_out},
    {io_domain, G_IO_ERROR_NETWORK_UNREACHABLE, NetworkFailure::offline},
    {io_domain, G_IO_ERROR_HOST_UNREACHABLE, NetworkFailure::offline},
    {io_domain, G_IO_ERROR_NOT_CONNECTED, NetworkFailure::offline},
    {"g-resolver-error-quark", std::nullopt, NetworkFailure::name_not_resolved},
    {"g-tls-error-quark", std::nullopt, NetworkFailure::secure_connection},
}};

}  // namespace

LoadFailure load_failure_reason(const GError* error) {
  if (error == nullptr) return {};
  // Null for an unregistered quark; it becomes "" below, since a string_view must not be built
  // from null.
  const char* domain = g_quark_to_string(error->domain);
  // Reads the network state at this call, not when the load failed; GLib owns the monitor, so it
  // is not unreferenced.
  const bool network_available =
      g_network_monitor_get_network_available(g_network_monitor_get_default()) != FALSE;
  const auto sentence =
      load_failure_sentence(rules, domain != nullptr ? domain : "", error->code, network_available);
  // Without a matching sentence the field stays empty, but the engine's message is still passed
  // on.
  return {.sentence = sentence ? std::string(*sentence) : std::string(),
          .engine_text = error->message != nullptr ? error->message : ""};
}

}  // namespace dervalon::shell::gtk

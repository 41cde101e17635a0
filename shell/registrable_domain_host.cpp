// The Windows build carries no public suffix list yet: every host counts as a
// registrable domain of its own. A site is then one exact host, so a click towards
// any other host (a sister subdomain included) goes to the system's browser rather
// than into the workspace window; nothing that leaves the workspace is let through.
#include "shell/registrable_domain.hpp"

namespace dervalon::shell {

std::optional<std::string> registrable_domain(std::string_view host) {
  if (host.empty()) return std::nullopt;
  return std::string(host);
}

}  // namespace dervalon::shell

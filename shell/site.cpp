/*
 * Reduces addresses to a scheme and host for comparison, and to a readable host for display. Ports
 * count only for display: localhost on 8080 and on 9000 is one site under the same scheme.
 */
#include "shell/site.hpp"

#include "shell/registrable_domain.hpp"
#include "url/url.hpp"

namespace dervalon::shell {

std::optional<Site> site_of(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed || !parsed->host || parsed->host->serialized.empty()) return std::nullopt;
  const url::Host& host = *parsed->host;
  // Only a domain name can be shortened; an IP address stays whole.
  if (host.kind != url::HostKind::domain) return Site{parsed->scheme, host.serialized};
  auto domain = registrable_domain(host.serialized);
  if (!domain) return Site{parsed->scheme, host.serialized};
  return Site{parsed->scheme, std::move(*domain)};
}

bool same_site(std::string_view first, std::string_view second) {
  const auto a = site_of(first);
  // Without the check on a, two addresses that have no site would compare equal.
  return a && a == site_of(second);
}

std::string host_of(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed || !parsed->host || parsed->host->serialized.empty()) return std::string(address);
  std::string host = parsed->host->serialized;
  // Appended piece by piece: GCC 12 at -O3 misreads ":" + std::string as an
  // overlapping copy.
  if (parsed->port) {
    host += ':';
    host += std::to_string(*parsed->port);
  }
  return host;
}

}  // namespace dervalon::shell

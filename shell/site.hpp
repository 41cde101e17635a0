// Sites: which addresses belong to the same web application as far as the
// workspace window is concerned. A site is a scheme and a registrable domain, so
// "https://app.example.com" and "https://login.example.com" are one site, while
// "http://example.com" and "https://example.com" are two. An IP address and a
// host the public suffix list does not know (such as "localhost") are each a site
// of their own. Addresses without a host (data:, about:, file:) belong to no site.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dervalon::shell {

struct Site {
  std::string scheme;  // lower case, without ":"
  std::string host;    // the registrable domain, or the whole host

  friend bool operator==(const Site&, const Site&) = default;
};

// The site of an absolute address; nothing when it does not parse or has no host.
[[nodiscard]] std::optional<Site> site_of(std::string_view address);

// Whether both addresses have a site and it is the same one.
[[nodiscard]] bool same_site(std::string_view first, std::string_view second);

// The host (and port, when not the scheme's default) of an address, as a person
// reads it: "mail.example.com", "127.0.0.1:8080". The address itself when it has
// no host.
[[nodiscard]] std::string host_of(std::string_view address);

}  // namespace dervalon::shell

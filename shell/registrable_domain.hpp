// The registrable domain of a host name ("eTLD+1"), from the public suffix list.
// Kept behind this one function so that the list's library stays out of the rest
// of the code; both builds ask libpsl.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dervalon::shell {

// The registrable domain of `host`, an ASCII domain in lower case (as the URL
// parser gives it): "mail.example.co.uk" gives "example.co.uk". Nothing when the
// host is itself a public suffix ("co.uk", "github.io") or a single label such as
// "localhost" that the list does not know.
[[nodiscard]] std::optional<std::string> registrable_domain(std::string_view host);

}  // namespace dervalon::shell

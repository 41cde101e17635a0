/*
 * Checks how web addresses reduce to sites and hosts. A table of addresses runs through site_of,
 * where a missing host gives no site, and pairs of addresses run through same_site, which has to
 * look past differing subdomains but not past differing domains.
 */
#include "shell/site.hpp"

#include <gtest/gtest.h>

namespace dervalon::shell {
namespace {

TEST(Site, IsTheSchemeAndTheRegistrableDomain) {
  const struct {
    std::string_view address;
    std::optional<Site> site;
  } cases[] = {
      {"https://workspace.kelo.app/x?y", Site{"https", "kelo.app"}},
      {"https://a.b.example.co.uk:8443/", Site{"https", "example.co.uk"}},
      {"HTTPS://Login.Example.COM/", Site{"https", "example.com"}},
      {"http://example.com/", Site{"http", "example.com"}},
      {"https://someone.github.io/", Site{"https", "someone.github.io"}},
      {"https://github.io/", Site{"https", "github.io"}},  // a public suffix on its own
      {"http://127.0.0.1:8080/", Site{"http", "127.0.0.1"}},
      {"http://[::1]:8080/", Site{"http", "[::1]"}},
      {"http://localhost:8080/", Site{"http", "localhost"}},
      {"https://xn--bcher-kva.example/", Site{"https", "xn--bcher-kva.example"}},
      {"data:text/html,x", std::nullopt},
      {"about:blank", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"not an address", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(site_of(c.address), c.site) << c.address;
  }
}

TEST(Site, SameSiteNeedsASiteOnBothSides) {
  EXPECT_TRUE(same_site("https://app.example.com/", "https://login.example.com/cb"));
  // The second host merely begins with example.com; its registrable domain is evil.org, so a
  // comparison by prefix would fail here.
  EXPECT_FALSE(same_site("https://example.com/", "https://example.com.evil.org/"));
  EXPECT_FALSE(same_site("http://127.0.0.1:1/", "http://localhost:1/"));
  // Identical text is not enough: neither side has a site, so there is nothing to match.
  EXPECT_FALSE(same_site("data:text/html,x", "data:text/html,x"));
  // host_of keeps the port, which a Site leaves out, and returns the whole address when it holds
  // no host.
  EXPECT_EQ(host_of("http://127.0.0.1:8080/a"), "127.0.0.1:8080");
  EXPECT_EQ(host_of("https://mail.example.com/"), "mail.example.com");
  EXPECT_EQ(host_of("data:text/html,x"), "data:text/html,x");
}

}  // namespace
}  // namespace dervalon::shell

// The records of the URL Standard: URL, host and origin, and the parser's failure
// descriptions. This header needs no <expected>, so code built with compilers whose
// standard library lacks it (the clang fuzzing build) can use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dervalon::url {

// The failure descriptions. Every failure of parse() is exactly one of these.
namespace error {
inline constexpr std::string_view relative_without_base = "relative URL without a base";
inline constexpr std::string_view empty_host = "empty host";
inline constexpr std::string_view invalid_domain_character = "invalid domain character";
inline constexpr std::string_view invalid_idn = "invalid international domain name";
inline constexpr std::string_view invalid_port = "invalid port number";
inline constexpr std::string_view invalid_ipv4 = "invalid IPv4 address";
inline constexpr std::string_view invalid_ipv6 = "invalid IPv6 address";
}  // namespace error

// The kinds of host of the URL Standard's "hosts" section. An empty host is the
// empty string host ("file:///x", "sc://").
enum class HostKind { domain, ipv4, ipv6, opaque, empty };

struct Host {
  HostKind kind = HostKind::empty;
  // The host serializer's output: an ASCII domain, dotted-decimal IPv4, "[...]" for
  // IPv6, the percent-encoded opaque host, or "" for the empty host.
  std::string serialized;

  friend bool operator==(const Host&, const Host&) = default;
};

struct Url {
  std::string scheme;  // ASCII lower case, without the ":".
  std::string username;
  std::string password;
  std::optional<Host> host;
  std::optional<std::uint16_t> port;  // Null when absent or equal to the scheme's default.
  // When has_opaque_path is true the path is the single string opaque_path ("mailto:x",
  // "data:,x"); otherwise it is the list of segments in path.
  bool has_opaque_path = false;
  std::string opaque_path;
  std::vector<std::string> path;
  std::optional<std::string> query;     // Without the leading "?".
  std::optional<std::string> fragment;  // Without the leading "#".

  // True for ftp, file, http, https, ws and wss.
  [[nodiscard]] bool is_special() const noexcept;
  // The URL serializer's output, the URL's href.
  [[nodiscard]] std::string href() const;
  // The URL path serializer's output.
  [[nodiscard]] std::string pathname() const;

  friend bool operator==(const Url&, const Url&) = default;
};

// The URL Standard's origin: a tuple origin (scheme, host, port) or an opaque origin.
struct Origin {
  bool opaque = true;
  std::string scheme;
  std::string host;                   // Serialized host.
  std::optional<std::uint16_t> port;  // Null for the scheme's default port.

  // The ASCII serialization of an origin: "https://workspace.kelo.app",
  // "http://127.0.0.1:8080", or "null" for an opaque origin.
  [[nodiscard]] std::string serialize() const;

  friend bool operator==(const Origin&, const Origin&) = default;
};

// The origin of a URL: a tuple origin for ftp, http, https, ws and wss; the origin of
// the inner URL for blob URLs over http or https; an opaque origin otherwise (file
// URLs included).
[[nodiscard]] Origin origin(const Url& url);

}  // namespace dervalon::url

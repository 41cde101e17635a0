// The built-in page set and its content security policy.
//
// The page files are built into the program Brotli-compressed (see EmbedPages.cmake) and
// served decompressed from the shell's private page origin (permissions.hpp). Everything
// here is immutable, so it may be called from any thread without locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dervalon::shell::pages {

// Name of the response header that carries the policy for HTML files.
inline constexpr std::string_view policy_header_name = "Content-Security-Policy";

// The answer to one page request.
struct PageResponse {
  std::string path;               // the file served, e.g. "/index.html"
  std::string_view content_type;  // "text/html", "text/javascript" or "text/css"
  std::vector<std::uint8_t> bytes;
  // The Content-Security-Policy header value (served_policy()); set for ".html" files only.
  std::optional<std::string> content_security_policy;
};

// Serves a request to the page origin. `request_path` is the path component of the request
// URI (no query or fragment), still percent-encoded, e.g. "/assets/index-x.js" or "".
//
// Lookup: percent-decode the path (RFC 3986, section 2.1; a "%" not followed by two hex
// digits stays as it is), drop one trailing "/" and the leading "/", and take an empty
// path as "index.html"; then the first of path, path + ".html", path + "/index.html" and
// "index.html" that is in the page set is served. Every path therefore yields a file, and
// unknown paths yield the document. Fails only if a stored file does not decompress, which
// the build's own tests rule out for the built-in set.
[[nodiscard]] std::expected<PageResponse, std::string> serve_page(std::string_view request_path);

// The configured policy: "default-src 'self'; img-src 'self' asset: http://asset.localhost;
// style-src 'self' 'unsafe-inline'; connect-src 'self' http://127.0.0.1:* {workspace
// origin} {workspace API origin}" (directives joined by "; ", sources by one blank).
[[nodiscard]] std::string configured_policy();

// The header value served with HTML files: the configured policy followed by
// "; script-src 'self' 'sha256-{digest}'", the digest being that of the page set's script.
// script-src is appended after the configured directives so the configured text stays a
// prefix of the served one; directive order has no meaning in CSP.
[[nodiscard]] std::string served_policy();

// The standard Base64 form of the SHA-256 digest of the script file, computed at build time.
[[nodiscard]] std::string_view script_digest_base64() noexcept;

// One file of the page set as stored.
struct StoredPage {
  std::string_view path;                     // "/index.html", "/assets/…"
  std::span<const std::uint8_t> compressed;  // Brotli stream
  std::size_t size;                          // decompressed size
};

// The stored page set, sorted by path.
[[nodiscard]] std::vector<StoredPage> stored_pages();

}  // namespace dervalon::shell::pages

// The built-in page set as the build step generates it (embed_pages). Internal to the
// pages library; callers use pages.hpp.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace dervalon::shell::pages::detail {

// One page file: its path in the page origin, its Brotli-compressed bytes and the size of
// the decompressed file.
struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/index-….js"
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t size;
};

// Defined by the generated source: the files sorted by path, and the SHA-256 digest of
// the script file (before compression) in standard Base64.
[[nodiscard]] std::span<const EmbeddedFile> embedded_files() noexcept;
[[nodiscard]] std::string_view script_digest_base64() noexcept;

// The page lookup over `files` (see serve_page() in pages.hpp): the file served for the
// still percent-encoded `request_path`, or nullptr when `files` has no "/index.html".
[[nodiscard]] const EmbeddedFile* find_page(std::span<const EmbeddedFile> files,
                                            std::string_view request_path);

}  // namespace dervalon::shell::pages::detail

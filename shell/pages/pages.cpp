/*
 * Answers a page request by choosing a stored file, decompressing it and labelling it with a
 * content type and, for HTML, a policy. serve_page() runs these steps in turn and passes on the
 * first failure as an error text. The policy texts are built afresh on each call from one
 * directive list, which served_policy() extends before joining. No state is kept between calls,
 * and the embedded files are only read.
 */
#include "shell/pages/pages.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

#include "base/percent.hpp"
#include "dervalon/identity.hpp"
#include "shell/pages/page_set.hpp"

namespace dervalon::shell::pages {
namespace {

// Holds views only, so the text behind each name and source must outlive the directive.
struct Directive {
  std::string_view name;
  std::vector<std::string_view> sources;
};

// The configured directives, in order. The workspace origins come from the build's identity.
std::vector<Directive> configured_directives() {
  return {
      {"default-src", {"'self'"}},
      {"img-src", {"'self'", "asset:", "http://asset.localhost"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"connect-src",
       {"'self'", "http://127.0.0.1:*", identity::workspace_origin,
        identity::workspace_api_origin}},
  };
}

std::string join(const std::vector<Directive>& directives) {
  std::string out;
  for (const Directive& directive : directives) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const std::string_view source : directive.sources) {
      out += ' ';
      out += source;
    }
  }
  return out;
}

// Compares whole keys, case included, by a linear scan that does not rely on the files being
// sorted.
const detail::EmbeddedFile* find_file(std::span<const detail::EmbeddedFile> files,
                                      std::string_view key) {
  for (const detail::EmbeddedFile& file : files) {
    // Stored paths start with "/"; lookup keys do not.
    if (file.path.starts_with('/') && file.path.substr(1) == key) return &file;
  }
  return nullptr;
}

}  // namespace

namespace detail {

const EmbeddedFile* find_page(std::span<const EmbeddedFile> files, std::string_view request_path) {
  // Decoding comes first, so an encoded slash ("%2F") at either end is dropped like a plain one.
  std::string path = base::percent_decode(request_path);
  // "/docs/" becomes "docs", which is tried as "docs", "docs.html" and "docs/index.html"; "/" is
  // already empty after this line.
  if (path.ends_with('/')) path.pop_back();
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  for (const std::string& candidate : {path, path + ".html", path + "/index.html"}) {
    if (const auto* file = find_file(files, candidate)) return file;
  }
  return find_file(files, "index.html");
}

}  // namespace detail

namespace {

std::string_view content_type_for(std::string_view path) {
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  // The build step admits only the three kinds above.
  return "application/octet-stream";
}

std::expected<std::vector<std::uint8_t>, std::string> decompress(const detail::EmbeddedFile& file) {
  std::vector<std::uint8_t> out(file.size);
  // In: the room in the buffer; out: the bytes written. A stream that unpacks to less than
  // file.size still succeeds, hence the size check below.
  std::size_t size = out.size();
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(file.compressed_size, file.compressed, &size, out.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.size) {
    return std::unexpected("cannot decompress page file " + std::string(file.path));
  }
  return out;
}

}  // namespace

std::expected<PageResponse, std::string> serve_page(std::string_view request_path) {
  const detail::EmbeddedFile* file = detail::find_page(detail::embedded_files(), request_path);
  if (file == nullptr) return std::unexpected(std::string("the page set has no index.html"));
  auto bytes = decompress(*file);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // The type follows the file found, not the request: an unknown "/x.js" gets index.html as
  // "text/html".
  PageResponse response{std::string(file->path), content_type_for(file->path), std::move(*bytes),
                        std::nullopt};
  if (file->path.ends_with(".html")) response.content_security_policy = served_policy();
  return response;
}

std::string configured_policy() { return join(configured_directives()); }

std::string served_policy() {
  std::vector<Directive> directives = configured_directives();
  // Must stay alive until join() has copied it, since the directive only views it.
  const std::string hash = "'sha256-" + std::string(detail::script_digest_base64()) + "'";
  directives.push_back({"script-src", {"'self'", hash}});
  return join(directives);
}

std::string_view script_digest_base64() noexcept { return detail::script_digest_base64(); }

std::vector<StoredPage> stored_pages() {
  std::vector<StoredPage> pages;
  for (const detail::EmbeddedFile& file : detail::embedded_files()) {
    pages.push_back({file.path, {file.compressed, file.compressed_size}, file.size});
  }
  return pages;
}

}  // namespace dervalon::shell::pages

// The built-in page set: lookup, content types, the policy header, and that the stored
// files are the source folder's files, compressed.
#include "shell/pages/pages.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "dervalon/identity.hpp"
#include "shell/pages/page_set.hpp"

namespace {

namespace fs = std::filesystem;
namespace pages = dervalon::shell::pages;

// Root of the uncompressed files that stored pages are compared with. The macro must be defined by
// the build, as a value that converts to a path.
const fs::path source_dir = DERVALON_PAGES_SOURCE_DIR;

// Page paths start with "/", and joining an absolute path to source_dir would discard source_dir.
// relative_path() drops that slash, so "/index.html" is read from inside the source folder. A file
// that cannot be opened records a failure and yields an empty string, since a fatal ASSERT cannot
// be used in a function that returns a value.
std::string read_source(std::string_view page_path) {
  // Binary mode prevents newline translation, which would break the byte comparisons on some
  // platforms.
  std::ifstream in(source_dir / fs::path(page_path).relative_path(), std::ios::binary);
  EXPECT_TRUE(in) << "cannot open the source of " << page_path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The stored path of the one file with this extension.
std::string stored_path_with_extension(std::string_view extension) {
  // Collects all matches instead of stopping at the first, so that a second file with the
  // extension is reported. After a failed count the caller still gets the first match, or an empty
  // string when there is none.
  std::vector<std::string> found;
  for (const pages::StoredPage& page : pages::stored_pages()) {
    if (page.path.ends_with(extension)) found.emplace_back(page.path);
  }
  EXPECT_EQ(found.size(), 1u) << "files ending in " << extension;
  return found.empty() ? std::string() : found.front();
}

// Produces the form used in a policy's 'sha256-...' source: the raw 32-byte digest in Base64, not
// its hexadecimal text.
std::string sha256_base64(const std::string& bytes) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr),
            1);
  // 32 bytes make eleven groups of three, the last one padded, so 11 * 4 = 44 characters.
  // EVP_EncodeBlock also writes a terminating zero, which needs the 45th byte and is not counted
  // in its result. The conversion to a string below stops at that zero.
  std::array<unsigned char, 45> text{};
  EXPECT_EQ(EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(digest.size())), 44);
  return reinterpret_cast<const char*>(text.data());
}

TEST(PageSet, HoldsExactlyTheSourceFolderDecompressedByteForByte) {
  std::vector<std::string> source_paths;
  for (const auto& entry : fs::recursive_directory_iterator(source_dir)) {
    if (entry.is_regular_file()) {
      // Rebuilds the stored form of a path: a leading "/" and forward slashes on every platform,
      // for example "/assets/x.css" for assets/x.css under the source folder.
      source_paths.push_back("/" + entry.path().lexically_relative(source_dir).generic_string());
    }
  }
  // Directory iteration has no defined order. Only this side is sorted, so the comparison below
  // also requires stored_pages() to list its files in ascending path order.
  std::ranges::sort(source_paths);

  std::vector<std::string> stored_paths;
  for (const pages::StoredPage& page : pages::stored_pages()) {
    stored_paths.emplace_back(page.path);
    const auto response = pages::serve_page(page.path);
    // Must be fatal, because the lines after it dereference the response.
    ASSERT_TRUE(response.has_value()) << response.error();
    EXPECT_EQ(response->path, page.path);
    EXPECT_EQ(as_text(response->bytes), read_source(page.path)) << page.path;
    EXPECT_EQ(response->bytes.size(), page.size) << page.path;
  }
  EXPECT_EQ(stored_paths, source_paths);
  // The page, one script and one style sheet. Adding a file to the source folder means changing
  // this count.
  EXPECT_EQ(stored_paths.size(), 3u);
}

TEST(PageSet, StoresTheScriptCompressed) {
  const std::string script = stored_path_with_extension(".js");
  for (const pages::StoredPage& page : pages::stored_pages()) {
    // If the script lookup failed, no path matches and the loop checks nothing; the failure was
    // already recorded by the helper.
    if (page.path != script) continue;
    const std::string source = read_source(page.path);
    EXPECT_LT(page.compressed.size(), source.size());
    // A Brotli stream is not the file itself, whatever its size.
    EXPECT_NE(std::string(page.compressed.begin(), page.compressed.end()),
              source.substr(0, page.compressed.size()));
  }
}

// One request with the complete answer expected for it.
struct LookupCase {
  // Owned strings, because several requests are built at run time and must outlive the function
  // that builds them. The content types are literals, so a view is enough there.
  std::string request;
  std::string served;  // stored path expected
  std::string_view content_type;
  // True for the rows that serve the HTML page; the script and the style sheet are sent without
  // the policy.
  bool has_policy;
};

std::vector<LookupCase> lookup_cases() {
  const std::string script = stored_path_with_extension(".js");
  const std::string style = stored_path_with_extension(".css");
  // The style sheet's path with its first letter after "/" percent-encoded ("a" is %61).
  std::string encoded_style = style;
  // The replacements below depend on this prefix: index 1 is the "a" and index 7 the second slash.
  // "/assets/x.css" becomes "/%61ssets/x.css" and "/assets%2Fx.css", and both must decode to the
  // stored path. With an empty path, replace would throw std::out_of_range.
  EXPECT_EQ(encoded_style.substr(0, 8), "/assets/");
  encoded_style.replace(1, 1, "%61");
  std::string encoded_slash = style;
  encoded_slash.replace(7, 1, "%2F");
  // A path that matches no file gets the main page, not an error, even when it looks like an image
  // or a script. Malformed escapes such as "/%zz" end there too. One trailing slash does not stop
  // a file from being found.
  return {
      {"", "/index.html", "text/html", true},
      {"/", "/index.html", "text/html", true},
      {"/index.html", "/index.html", "text/html", true},
      {"/index.html/", "/index.html", "text/html", true},
      {"/index", "/index.html", "text/html", true},
      {"/kasa/belgeler", "/index.html", "text/html", true},
      {"/kasa/belgeler/", "/index.html", "text/html", true},
      {"/assets", "/index.html", "text/html", true},
      {"/assets/", "/index.html", "text/html", true},
      {"/missing.png", "/index.html", "text/html", true},
      {"/assets/index-AAAAAAAA.js", "/index.html", "text/html", true},
      {"/%zz", "/index.html", "text/html", true},
      {"/%", "/index.html", "text/html", true},
      {style, style, "text/css", false},
      {style + "/", style, "text/css", false},
      {encoded_style, style, "text/css", false},
      {encoded_slash, style, "text/css", false},
      {script, script, "text/javascript", false},
  };
}

TEST(PageLookup, ServesTheFileContentTypeAndPolicyOfEachRequest) {
  for (const LookupCase& c : lookup_cases()) {
    SCOPED_TRACE("request \"" + c.request + "\"");
    const auto response = pages::serve_page(c.request);
    ASSERT_TRUE(response.has_value()) << response.error();
    EXPECT_EQ(response->path, c.served);
    EXPECT_EQ(response->content_type, c.content_type);
    EXPECT_EQ(as_text(response->bytes), read_source(c.served));
    if (c.has_policy) {
      // Compares the whole optional, so an absent policy fails as well as a different one.
      EXPECT_EQ(response->content_security_policy, std::optional(pages::served_policy()));
    } else {
      EXPECT_EQ(response->content_security_policy, std::nullopt);
    }
  }
}

// The order of the fallbacks, over a set that has a file for each of them.
TEST(PageLookup, TriesPathThenHtmlThenFolderIndexThenDocument) {
  using pages::detail::EmbeddedFile;
  // Only paths matter to this test, so the data pointers are null and the sizes zero. The entries
  // are kept in byte order, where "." sorts before "/", the same order expected of the stored
  // pages.
  const std::array<EmbeddedFile, 6> files = {{
      {"/a", nullptr, 0, 0},
      {"/a.html", nullptr, 0, 0},
      {"/a/index.html", nullptr, 0, 0},
      {"/b.html", nullptr, 0, 0},
      {"/c/index.html", nullptr, 0, 0},
      {"/index.html", nullptr, 0, 0},
  }};
  // "/b" has no exact file, so "/b.html" answers. "/c" has neither, so its folder index does.
  // "/%63" is decoded to "/c" first, and "/d" falls through to the main document.
  const std::array<std::pair<std::string_view, std::string_view>, 9> cases = {{
      {"/a", "/a"},
      {"/a/", "/a"},
      {"/b", "/b.html"},
      {"/b/", "/b.html"},
      {"/c", "/c/index.html"},
      {"/c/", "/c/index.html"},
      {"/%63", "/c/index.html"},
      {"/d", "/index.html"},
      {"", "/index.html"},
  }};
  for (const auto& [request, served] : cases) {
    const EmbeddedFile* file = pages::detail::find_page(files, request);
    ASSERT_NE(file, nullptr) << request;
    EXPECT_EQ(file->path, served) << request;
  }
  // Leaving out the sixth entry removes "/index.html", so the last fallback has nothing to return.
  EXPECT_EQ(pages::detail::find_page(std::span(files).first(5), "/d"), nullptr);
}

TEST(ContentPolicy, ServedHeaderIsTheConfiguredDirectivesAndTheScriptDigest) {
  // Compared as one exact string, so the order of directives and their separators count. It has no
  // script-src; that directive is appended only in the served form.
  const std::string configured =
      "default-src 'self'; img-src 'self' asset: http://asset.localhost; style-src 'self' "
      "'unsafe-inline'; connect-src 'self' http://127.0.0.1:* " +
      std::string(dervalon::identity::workspace_origin) + " " +
      std::string(dervalon::identity::workspace_api_origin);
  // Taken from the uncompressed source, so a digest of the stored Brotli bytes would not match.
  const std::string digest = sha256_base64(read_source(stored_path_with_extension(".js")));
  const std::string served = configured + "; script-src 'self' 'sha256-" + digest + "'";

  EXPECT_EQ(pages::configured_policy(), configured);
  EXPECT_EQ(pages::script_digest_base64(), digest);
  EXPECT_EQ(pages::served_policy(), served);
  const auto response = pages::serve_page("/index.html");
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->content_security_policy, std::optional(served));
}

}  // namespace

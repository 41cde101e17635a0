// embed_pages: turns a folder of page files into a C++ source that defines the built-in
// page set (see shell/pages/page_set.hpp).
//
//   embed_pages OUTPUT.cpp FOLDER
//
// The folder must hold exactly "index.html" and, under "assets/", one ".js" script and one
// ".css" style sheet, and the document must name both assets. Every file is compressed with
// Brotli (RFC 7932) at quality 11; the SHA-256 digest of the script as stored (before
// compression, the bytes the web view hashes) is written as standard Base64 (RFC 4648,
// section 4) for the script-src source of the content security policy.
//
// The output is written only when its text changes, so an unchanged page set does not
// recompile the library. Failures print one line on standard error and exit with 1.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct PageFile {
  std::string path;  // relative to the folder, with "/" separators: "assets/index-x.js"
  std::string bytes;
  std::string compressed;
};

std::expected<std::string, std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + path.string());
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::unexpected("cannot read " + path.string());
  return bytes;
}

// Lists every regular file under `root`, sorted by relative path.
std::expected<std::vector<std::string>, std::string> list_files(const fs::path& root) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return std::unexpected(root.string() + " is not a folder");
  std::vector<std::string> paths;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) continue;
    if (!it->is_regular_file(ec)) {
      return std::unexpected(it->path().string() + " is neither a file nor a folder");
    }
    paths.push_back(it->path().lexically_relative(root).generic_string());
  }
  if (ec) return std::unexpected("cannot list " + root.string() + ": " + ec.message());
  std::ranges::sort(paths);
  return paths;
}

bool is_asset_with_extension(std::string_view path, std::string_view extension) {
  constexpr std::string_view folder = "assets/";
  if (!path.starts_with(folder) || !path.ends_with(extension)) return false;
  const std::string_view name = path.substr(folder.size());
  return name.size() > extension.size() && name.find('/') == std::string_view::npos;
}

// The set must be exactly one document, one script and one style sheet, and the document
// must name both assets, so the three files are always replaced together.
std::expected<void, std::string> check_layout(const std::vector<PageFile>& files) {
  const PageFile* document = nullptr;
  std::vector<const PageFile*> assets;
  int scripts = 0;
  int styles = 0;
  for (const PageFile& file : files) {
    if (file.path == "index.html") {
      document = &file;
    } else if (is_asset_with_extension(file.path, ".js")) {
      ++scripts;
      assets.push_back(&file);
    } else if (is_asset_with_extension(file.path, ".css")) {
      ++styles;
      assets.push_back(&file);
    } else {
      return std::unexpected("unexpected file " + file.path +
                             " (allowed: index.html, assets/*.js, assets/*.css)");
    }
  }
  if (document == nullptr) return std::unexpected("index.html is missing");
  if (scripts != 1)
    return std::unexpected("expected one script under assets/, found " + std::to_string(scripts));
  if (styles != 1)
    return std::unexpected("expected one style sheet under assets/, found " +
                           std::to_string(styles));
  for (const PageFile* asset : assets) {
    if (document->bytes.find(asset->path) == std::string::npos) {
      return std::unexpected("index.html does not reference " + asset->path);
    }
  }
  return {};
}

// The page files are all text (HTML, JavaScript, CSS), so the encoder's text mode is used.
std::expected<std::string, std::string> compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  if (out.empty()) out.resize(16);  // the bound is 0 only when it overflows
  std::size_t size = out.size();
  const int ok =
      BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                            bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                            &size, reinterpret_cast<std::uint8_t*>(out.data()));
  if (ok != BROTLI_TRUE) return std::unexpected(std::string("Brotli compression failed"));
  out.resize(size);
  return out;
}

std::expected<std::string, std::string> sha256_base64(const std::string& bytes) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    return std::unexpected(std::string("SHA-256 failed"));
  }
  // EVP_EncodeBlock writes standard Base64 with padding, no line breaks, and a NUL.
  std::array<unsigned char, 45> text{};
  const int written = EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(digest.size()));
  if (written != 44) return std::unexpected(std::string("Base64 encoding failed"));
  return std::string(reinterpret_cast<const char*>(text.data()), 44);
}

// A C++ string literal for a path: the paths are checked to be plain ASCII file names,
// but quotes and backslashes are escaped anyway.
std::string cpp_literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string generate(const std::vector<PageFile>& files, const std::string& digest,
                     const std::string& folder) {
  std::ostringstream out;
  out << "// Generated by embed_pages from " << folder << "; do not edit.\n"
      << "#include \"shell/pages/page_set.hpp\"\n\n"
      << "namespace dervalon::shell::pages::detail {\nnamespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "// " << files[i].path << ": " << files[i].bytes.size() << " bytes, "
        << files[i].compressed.size() << " compressed.\n"
        << "constexpr unsigned char file_" << i << "[] = {";
    const std::string& data = files[i].compressed;
    for (std::size_t j = 0; j < data.size(); ++j) {
      if (j % 16 == 0) out << "\n   ";
      std::array<char, 8> hex{};
      std::snprintf(hex.data(), hex.size(), " 0x%02x,", static_cast<unsigned char>(data[j]));
      out << hex.data();
    }
    out << "\n};\n\n";
  }
  out << "constexpr EmbeddedFile files[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "    {" << cpp_literal("/" + files[i].path) << ", file_" << i << ", sizeof file_" << i
        << ", " << files[i].bytes.size() << "u},\n";
  }
  out << "};\n\n}  // namespace\n\n"
      << "std::span<const EmbeddedFile> embedded_files() noexcept { return files; }\n\n"
      << "std::string_view script_digest_base64() noexcept { return " << cpp_literal(digest)
      << "; }\n\n"
      << "}  // namespace dervalon::shell::pages::detail\n";
  return out.str();
}

std::expected<void, std::string> run(const fs::path& output, const fs::path& folder) {
  auto paths = list_files(folder);
  if (!paths) return std::unexpected(paths.error());
  std::vector<PageFile> files;
  for (const std::string& path : *paths) {
    if (!std::ranges::all_of(path, [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.' || c == '/';
        })) {
      return std::unexpected("file name " + path + " has characters other than A-Z a-z 0-9 - _ .");
    }
    auto bytes = read_file(folder / path);
    if (!bytes) return std::unexpected(bytes.error());
    files.push_back({path, std::move(*bytes), {}});
  }
  if (auto layout = check_layout(files); !layout) return layout;

  std::string digest;
  for (PageFile& file : files) {
    auto compressed = compress(file.bytes);
    if (!compressed) return std::unexpected(compressed.error());
    file.compressed = std::move(*compressed);
    if (file.path.ends_with(".js")) {
      auto hash = sha256_base64(file.bytes);
      if (!hash) return std::unexpected(hash.error());
      digest = std::move(*hash);
    }
  }

  const std::string text = generate(files, digest, folder.generic_string());
  if (auto existing = read_file(output); existing && *existing == text) return {};
  const fs::path temporary = output.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) return std::unexpected("cannot write " + temporary.string());
  }
  std::error_code ec;
  fs::rename(temporary, output, ec);
  if (ec) return std::unexpected("cannot write " + output.string() + ": " + ec.message());
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_pages OUTPUT.cpp FOLDER\n";
    return 1;
  }
  if (auto result = run(argv[1], argv[2]); !result) {
    std::cerr << "embed_pages: " << result.error() << '\n';
    return 1;
  }
  return 0;
}

// File paths as UTF-8 text, on POSIX systems and on Windows.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dervalon::base {

// The path named by UTF-8 text. (A std::filesystem::path made from a plain std::string
// reads it in the ANSI code page on Windows.)
[[nodiscard]] std::filesystem::path path_from_utf8(std::string_view text);

// The path as UTF-8 text.
[[nodiscard]] std::string path_to_utf8(const std::filesystem::path& path);

// `name` in the folder `folder`: joined with "/", or with "\" on Windows, unless the
// folder already ends in a separator.
[[nodiscard]] std::string join_file_name(const std::string& folder, const std::string& name);

// True when `name` names an entry of a folder and nothing else: not empty, not "." or "..",
// no NUL and no separator ("/"; on Windows also "\" and ":", which would name a path or
// a stream of another file).
[[nodiscard]] bool is_bare_file_name(const std::string& name);

}  // namespace dervalon::base

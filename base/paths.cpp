/*
 * Carries UTF-8 between plain strings and paths by way of char8_t strings.
 */
#include "base/paths.hpp"

namespace dervalon::base {

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  // Copied unit by unit, as std::u8string does not convert to std::string.
  return {text.begin(), text.end()};
}

}  // namespace dervalon::base

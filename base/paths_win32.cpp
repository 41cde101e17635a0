/*
 * Joins and checks Windows file names purely as strings.
 */
#include "base/paths.hpp"

namespace dervalon::base {

std::string join_file_name(const std::string& folder, const std::string& name) {
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
  return folder + "\\" + name;
}

bool is_bare_file_name(const std::string& name) {
  // The explicit length 4 keeps the NUL in the searched set; as a plain C string the literal would
  // end before it.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos;
}

}  // namespace dervalon::base

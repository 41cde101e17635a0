#include "base/log.hpp"

#include <iostream>
#include <string>

namespace dervalon::base {

void log_warning(std::string_view message) {
  // One insertion per line keeps lines from several threads apart.
  std::string line = "dervalon: ";
  line += message;
  line += '\n';
  std::cerr << line << std::flush;
}

}  // namespace dervalon::base

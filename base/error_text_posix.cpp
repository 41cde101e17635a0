#include <cstring>

#include "base/error_text.hpp"

namespace dervalon::base {

std::string io_error_text(int error_number) {
  // strerror_r in its GNU form returns the message, which may not be the buffer.
  char buffer[256] = {};
  const char* message = ::strerror_r(error_number, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace dervalon::base

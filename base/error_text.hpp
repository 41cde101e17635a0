// Text of a failed system call, as the program reports it.
#pragma once

#include <string>

namespace dervalon::base {

// "{C library message} (os error {errno})", e.g. "No such file or directory (os error 2)".
[[nodiscard]] std::string io_error_text(int error_number);

}  // namespace dervalon::base

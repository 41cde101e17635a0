// Text of a failed system call, as the program reports it.
#pragma once

#include <string>

namespace dervalon::base {

// "{system message} (os error {code})". The code is the platform's own: errno on POSIX
// ("No such file or directory (os error 2)"), the Win32 error code (GetLastError) on
// Windows ("The system cannot find the file specified. (os error 2)").
[[nodiscard]] std::string io_error_text(int error_number);

}  // namespace dervalon::base

// The program's diagnostic log: one line per event on standard error.
#pragma once

#include <string_view>

namespace dervalon::base {

// Writes "dervalon: {message}" and a line end to standard error.
void log_warning(std::string_view message);

}  // namespace dervalon::base

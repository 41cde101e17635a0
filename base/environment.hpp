// The process's environment variables.
#pragma once

#include <optional>
#include <string>

namespace dervalon::base {

// The value of the environment variable `name` (ASCII), or nothing when it is not set.
// The value is returned as bytes; callers decide what a value that is not valid UTF-8
// means. On Windows the variable is read in UTF-16 and returned as UTF-8 (an unpaired
// surrogate gives text that is not valid UTF-8, see `utf16_to_utf8`). A variable that is
// set to the empty string is returned as "": POSIX keeps such variables, and so does the
// Windows environment block (SetEnvironmentVariableW with "", or a parent that passes
// one), even though the C runtime's putenv cannot make one there.
[[nodiscard]] std::optional<std::string> environment_variable(const char* name);

}  // namespace dervalon::base

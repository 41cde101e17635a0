// The command-line tool's help: the usage text and each command's help, made from the
// command table and its documentation and wrapped to 79 columns.
#pragma once

#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"

namespace dervalon::cli {

inline constexpr std::size_t help_width = 79;

// `text` broken at spaces into lines of at most `width` columns (longer words stand
// alone); the first line starts with `first_indent`, the others with `indent`. Each line
// ends with a line break.
[[nodiscard]] std::string wrapped(std::string_view text, std::string_view first_indent,
                                  std::string_view indent, std::size_t width = help_width);

// What `dervalon-cli --help` prints.
[[nodiscard]] std::string usage_text();

// What `dervalon-cli COMMAND --help` prints.
[[nodiscard]] std::string command_help(const commands::CommandInfo& command);

}  // namespace dervalon::cli

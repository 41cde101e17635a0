// What dervalon-cli needs of the console and the standard streams, per platform.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

namespace dervalon::cli {

// Prepares the standard streams: on Windows, standard input and output carry bytes
// unchanged (no CR LF translation, no end at a Ctrl+Z byte) and a console shows the
// program's UTF-8 output as UTF-8. Nothing to do on POSIX systems.
void prepare_standard_streams();

// True when standard input, or standard error, is an interactive console or terminal.
[[nodiscard]] bool standard_input_is_terminal();
[[nodiscard]] bool standard_error_is_terminal();

// How a user at the console ends the input: "Ctrl+D", or "Ctrl+Z, Enter" on Windows.
[[nodiscard]] const char* end_of_input_keys();

// Standard input, read up to `limit` + 1 bytes, so that a larger input is seen as such
// without being held in memory. On a read error: nothing, and `error` the system's text.
[[nodiscard]] std::optional<std::string> read_standard_input(std::size_t limit, std::string& error);

// The first Ctrl+C sets `flag` (the running command stops and leaves nothing behind); a
// second one ends the program at once, as it would without this handler.
void cancel_on_interrupt(std::atomic<bool>& flag);

}  // namespace dervalon::cli

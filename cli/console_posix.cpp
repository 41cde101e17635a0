/*
 * Serves the console functions with plain POSIX calls: isatty for the terminal checks, read for
 * the input and a SIGINT handler that only stores true in the caller's flag.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/console.hpp"

namespace dervalon::cli {
namespace {

std::atomic<bool>* interrupt_flag = nullptr;
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void on_interrupt(int /*signal*/) { interrupt_flag->store(true); }

}  // namespace

void prepare_standard_streams() {}

bool standard_input_is_terminal() { return ::isatty(STDIN_FILENO) != 0; }

bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) != 0; }

const char* end_of_input_keys() { return "Ctrl+D"; }

std::optional<std::string> read_standard_input(std::size_t limit, std::string& error) {
  std::string text;
  char buffer[65536];
  while (text.size() <= limit) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // A signal that breaks off the read is no input error: the text so far is kept and the read is
    // tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::strerror(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

void cancel_on_interrupt(std::atomic<bool>& flag) {
  // Set before the handler is installed, because on_interrupt uses the pointer unchecked; the flag
  // must outlive it.
  interrupt_flag = &flag;
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  // SA_RESETHAND: the second Ctrl+C finds the default action again.
  action.sa_flags = static_cast<int>(SA_RESTART | SA_RESETHAND);
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace dervalon::cli

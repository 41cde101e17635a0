#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "base/error_text.hpp"
#include "base/utf16.hpp"
#include "cli/console.hpp"

namespace dervalon::cli {
namespace {

std::atomic<bool>* interrupt_flag = nullptr;
UINT original_output_code_page = 0;

bool is_console(DWORD which) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

void restore_output_code_page() {
  if (original_output_code_page != 0) ::SetConsoleOutputCP(original_output_code_page);
}

// Runs on a thread of its own that the system starts for each console event.
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // The second Ctrl+C is left to the default handler, which ends the process.
  if (interrupt_flag->exchange(true)) return FALSE;
  return TRUE;
}

}  // namespace

void prepare_standard_streams() {
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  // The console keeps its code page after the program ends; the user's is put back.
  if (is_console(STD_OUTPUT_HANDLE) || is_console(STD_ERROR_HANDLE)) {
    original_output_code_page = ::GetConsoleOutputCP();
    if (original_output_code_page != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
      std::atexit(restore_output_code_page);
    } else {
      original_output_code_page = 0;
    }
  }
}

bool standard_input_is_terminal() { return is_console(STD_INPUT_HANDLE); }

bool standard_error_is_terminal() { return is_console(STD_ERROR_HANDLE); }

const char* end_of_input_keys() { return "Ctrl+Z, Enter"; }

namespace {

// Typed text, read in UTF-16 and kept as UTF-8 (a console's byte reads use the ANSI code
// page). A Ctrl+Z at the start of a line ends the input.
std::optional<std::string> read_console(HANDLE input, std::size_t limit, std::string& error) {
  std::string text;
  wchar_t buffer[4096];
  while (text.size() <= limit) {
    DWORD got = 0;
    if (!::ReadConsoleW(input, buffer, 4096, &got, nullptr)) {
      error = base::io_error_text(static_cast<int>(::GetLastError()));
      return std::nullopt;
    }
    if (got == 0 || buffer[0] == L'\x1A') break;
    text += base::utf16_to_utf8(std::u16string(buffer, buffer + got));
  }
  return text;
}

}  // namespace

std::optional<std::string> read_standard_input(std::size_t limit, std::string& error) {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  std::string text;
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return text;  // no standard input
  if (standard_input_is_terminal()) return read_console(input, limit, error);
  char buffer[65536];
  while (text.size() <= limit) {
    DWORD got = 0;
    if (!::ReadFile(input, buffer, sizeof buffer, &got, nullptr)) {
      const DWORD code = ::GetLastError();
      // The writing end of a pipe was closed: the end of the input.
      if (code == ERROR_BROKEN_PIPE) break;
      error = base::io_error_text(static_cast<int>(code));
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(buffer, got);
  }
  return text;
}

void cancel_on_interrupt(std::atomic<bool>& flag) {
  interrupt_flag = &flag;
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace dervalon::cli

// Runs a program as a child process with its own environment, standard input and
// working directory; the one launcher of the test suites. On Windows it does what the
// fault-injection suite needs: start, wait, kill, and the arguments read back as UTF-8.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "base/utf16.hpp"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/files.hpp"

namespace dervalon::test {

struct ProcessResult {
  int exit_code = -1;  // -1 when the process was killed (by a signal, or by kill())
  std::string out;
  std::string err;
};

namespace process_detail {

// What a Process keeps on every system: the files that take the child's output
// and, once the child has been collected, how it ended.
class Output {
 public:
  // How the process ended, with its output; only once it has been collected.
  [[nodiscard]] ProcessResult ended() const {
    ProcessResult result = *m_result;
    result.out = read_file(m_out);
    result.err = read_file(m_err);
    return result;
  }

  [[nodiscard]] std::string out_so_far() const { return read_file(m_out); }
  [[nodiscard]] std::string err_so_far() const { return read_file(m_err); }

 protected:
  // Writes `input` into the file that will be the child's standard input.
  Output(const std::filesystem::path& scratch, const std::string& input)
      : m_in(scratch / "stdin"), m_out(scratch / "stdout"), m_err(scratch / "stderr") {
    write_file(m_in, input);
  }

  std::optional<ProcessResult> m_result;
  std::filesystem::path m_in;
  std::filesystem::path m_out;
  std::filesystem::path m_err;
};

}  // namespace process_detail

#ifdef _WIN32

namespace process_detail {

inline std::wstring wide(const std::string& text) {
  const auto utf16 = base::utf8_to_utf16(text);
  if (!utf16) throw std::runtime_error("not UTF-8: " + text);
  return {utf16->begin(), utf16->end()};
}

// One argument quoted so that the child's CommandLineToArgvW gives it back unchanged.
inline void append_argument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    line += c;
    backslashes = 0;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

inline HANDLE inheritable(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE handle =
      ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path.string());
  return handle;
}

}  // namespace process_detail

class Process : public process_detail::Output {
 public:
  // Starts `argv` (its first element the program's path) with the variables in `env`
  // and SystemRoot, which Windows' own libraries need; otherwise as on POSIX systems.
  Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          const std::string& input, const std::filesystem::path& scratch,
          const std::filesystem::path& cwd = {})
      : Output(scratch, input) {
    using namespace process_detail;
    std::wstring line;
    for (const auto& argument : argv) append_argument(line, wide(argument));
    auto variables = env;
    if (!variables.contains("SystemRoot")) {
      wchar_t root[MAX_PATH] = {};
      const DWORD length = ::GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
      if (length > 0 && length < MAX_PATH) {
        const std::wstring value(root, length);
        variables["SystemRoot"] = base::utf16_to_utf8(std::u16string(value.begin(), value.end()));
      }
    }
    std::wstring block;
    for (const auto& [key, value] : variables) block += wide(key + "=" + value) + L'\0';
    block += L'\0';
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(m_in, GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = inheritable(m_out, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = inheritable(m_err, GENERIC_WRITE, CREATE_ALWAYS);
    const std::wstring program = wide(argv.at(0));
    const std::filesystem::path folder = cwd.empty() ? scratch : cwd;
    PROCESS_INFORMATION started{};
    const BOOL created = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                          CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                                          block.data(), folder.c_str(), &startup, &started);
    const DWORD error = ::GetLastError();
    for (const HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
      ::CloseHandle(handle);
    }
    if (!created)
      throw std::runtime_error("cannot start " + argv[0] + ": " + std::to_string(error));
    ::CloseHandle(started.hThread);
    m_process = started.hProcess;
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    if (!m_result) {
      kill();
      wait();
    }
    ::CloseHandle(m_process);
  }

  void kill() {
    m_killed = true;
    ::TerminateProcess(m_process, 1);
  }

  [[nodiscard]] bool has_exited() const {
    return m_result || ::WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0;
  }

  [[nodiscard]] bool running() {
    if (m_result) return false;
    if (::WaitForSingleObject(m_process, 0) != WAIT_OBJECT_0) return true;
    collect();
    return false;
  }

  ProcessResult wait() {
    if (!m_result) {
      ::WaitForSingleObject(m_process, INFINITE);
      collect();
    }
    return ended();
  }

 private:
  void collect() {
    DWORD code = 0;
    ::GetExitCodeProcess(m_process, &code);
    m_result = ProcessResult{m_killed ? -1 : static_cast<int>(code), {}, {}};
  }

  HANDLE m_process = nullptr;
  bool m_killed = false;
};

// The program's arguments as UTF-8, as a Process gave them (the narrow `argv` of a
// Windows program is in the ANSI code page).
inline std::vector<std::string> program_arguments(int /*argc*/, char** /*argv*/) {
  int count = 0;
  wchar_t** wide_arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; wide_arguments != nullptr && i < count; ++i) {
    const std::wstring_view argument = wide_arguments[i];
    arguments.push_back(base::utf16_to_utf8(std::u16string(argument.begin(), argument.end())));
  }
  ::LocalFree(wide_arguments);
  return arguments;
}

// The path of the file `name` in the folder of the running program.
inline std::filesystem::path beside_this_program(const std::string& name) {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return std::filesystem::path(path).parent_path() / name;
}

#else

class Process : public process_detail::Output {
 public:
  // Starts `argv` with exactly the variables in `env`, feeding `input` on its standard
  // input, in the working directory `cwd` (`scratch` when empty). Standard input,
  // output and error are the files "stdin", "stdout" and "stderr" in `scratch`.
  Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          const std::string& input, const std::filesystem::path& scratch,
          const std::filesystem::path& cwd = {})
      : Output(scratch, input) {
    // Everything the child needs is prepared before fork: the test process has threads.
    std::vector<std::string> env_text;
    for (const auto& [key, value] : env) env_text.push_back(key + "=" + value);
    std::vector<char*> args;
    std::vector<char*> envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    const std::string in_text = m_in.string();
    const std::string out_text = m_out.string();
    const std::string err_text = m_err.string();
    const std::string cwd_text = (cwd.empty() ? scratch : cwd).string();
    m_pid = ::fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
      const int in = ::open(in_text.c_str(), O_RDONLY);
      const int out = ::open(out_text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(err_text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || err < 0 || ::chdir(cwd_text.c_str()) != 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    if (m_pid > 0 && !m_result) {
      ::kill(m_pid, SIGKILL);
      wait();
    }
  }

  void kill() const { ::kill(m_pid, SIGKILL); }
  // What Ctrl+C in a terminal sends.
  void interrupt() const { ::kill(m_pid, SIGINT); }
  [[nodiscard]] pid_t pid() const { return m_pid; }

  // Whether the process has ended, without collecting it.
  [[nodiscard]] bool has_exited() const {
    if (m_result) return true;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == m_pid;
  }

  // Whether the process is still running; collects it once it has ended.
  [[nodiscard]] bool running() {
    if (m_result) return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return true;
    m_result = ProcessResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}, {}};
    return false;
  }

  // Waits for the end of the process; its exit code and output.
  ProcessResult wait() {
    if (!m_result) {
      int status = 0;
      ::waitpid(m_pid, &status, 0);
      m_result = ProcessResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}, {}};
    }
    return ended();
  }

 private:
  pid_t m_pid = -1;
};

inline std::vector<std::string> program_arguments(int argc, char** argv) {
  return {argv, argv + argc};
}

inline std::filesystem::path beside_this_program(const std::string& name) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

#endif

}  // namespace dervalon::test

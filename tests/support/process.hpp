// Runs a program as a child process with its own environment, standard input and
// working directory; the one launcher of the test suites.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
  int exit_code = -1;  // -1 when the process was killed by a signal
  std::string out;
  std::string err;
};

class Process {
 public:
  // Starts `argv` with exactly the variables in `env`, feeding `input` on its standard
  // input, in the working directory `cwd` (`scratch` when empty). Standard input,
  // output and error are the files "stdin", "stdout" and "stderr" in `scratch`.
  Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          const std::string& input, const std::filesystem::path& scratch,
          const std::filesystem::path& cwd = {})
      : m_out(scratch / "stdout"), m_err(scratch / "stderr") {
    const auto in_path = scratch / "stdin";
    write_file(in_path, input);
    // Everything the child needs is prepared before fork: the test process has threads.
    std::vector<std::string> env_text;
    for (const auto& [key, value] : env) env_text.push_back(key + "=" + value);
    std::vector<char*> args;
    std::vector<char*> envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    const std::string in_text = in_path.string();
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

  // How the process ended, with its output; only once running() returned false.
  [[nodiscard]] ProcessResult ended() const {
    ProcessResult result = *m_result;
    result.out = read_file(m_out);
    result.err = read_file(m_err);
    return result;
  }

  [[nodiscard]] std::string out_so_far() const { return read_file(m_out); }
  [[nodiscard]] std::string err_so_far() const { return read_file(m_err); }

 private:
  pid_t m_pid = -1;
  std::optional<ProcessResult> m_result;
  std::filesystem::path m_out;
  std::filesystem::path m_err;
};

}  // namespace dervalon::test

// Runs a program as a child process with its own environment and standard input.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dirs.hpp"

namespace dervalon::test {

struct ProcessResult {
  int exit_code = -1;  // -1 when the process was killed by a signal
  std::string out;
  std::string err;
};

class Process {
 public:
  // Starts `argv` with exactly the variables in `env`, feeding `input` on its
  // standard input; output goes to files in `scratch`.
  Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          const std::string& input, const std::filesystem::path& scratch)
      : m_out(scratch / "stdout"), m_err(scratch / "stderr") {
    const auto in_path = scratch / "stdin";
    write_file(in_path, input);
    m_pid = ::fork();
    if (m_pid == 0) {
      const int in = ::open(in_path.c_str(), O_RDONLY);
      const int out = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      std::vector<std::string> env_text;
      for (const auto& [key, value] : env) env_text.push_back(key + "=" + value);
      std::vector<char*> args;
      std::vector<char*> envp;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      for (const auto& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
      args.push_back(nullptr);
      envp.push_back(nullptr);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    if (m_pid > 0 && !m_reaped) {
      ::kill(m_pid, SIGKILL);
      wait();
    }
  }

  void kill() { ::kill(m_pid, SIGKILL); }
  // What Ctrl+C in a terminal sends.
  void interrupt() { ::kill(m_pid, SIGINT); }
  [[nodiscard]] pid_t pid() const { return m_pid; }

  ProcessResult wait() {
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_reaped = true;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(m_out), read_file(m_err)};
  }

 private:
  pid_t m_pid = -1;
  bool m_reaped = false;
  std::filesystem::path m_out;
  std::filesystem::path m_err;
};

}  // namespace dervalon::test

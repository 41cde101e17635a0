// Starts the launch helper as a child process and keeps its pid at hand.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dirs.hpp"

namespace dervalon::test {

class Launch {
 public:
  // Runs DERVALON_SI_LAUNCH with `args` after it (argv[0] is the helper's path) in the
  // working directory `cwd`, with exactly the variables in `env`. Standard output goes
  // to `out_file`.
  Launch(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
         const std::filesystem::path& cwd, const std::filesystem::path& out_file)
      : m_out(out_file) {
    std::vector<std::string> argv = {DERVALON_SI_LAUNCH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env_text;
    for (const auto& [key, value] : env) env_text.push_back(key + "=" + value);
    std::vector<char*> arg_ptrs;
    std::vector<char*> env_ptrs;
    for (auto& a : argv) arg_ptrs.push_back(a.data());
    for (auto& e : env_text) env_ptrs.push_back(e.data());
    arg_ptrs.push_back(nullptr);
    env_ptrs.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
      const int out = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (out < 0 || ::dup2(out, 1) < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execve(arg_ptrs[0], arg_ptrs.data(), env_ptrs.data());
      ::_exit(127);
    }
    m_argv = std::move(argv);
  }
  Launch(const Launch&) = delete;
  Launch& operator=(const Launch&) = delete;
  ~Launch() {
    if (m_pid > 0 && !m_reaped) {
      ::kill(m_pid, SIGKILL);
      wait();
    }
  }

  [[nodiscard]] const std::vector<std::string>& argv() const { return m_argv; }

  // Whether the child has ended, without collecting its status.
  [[nodiscard]] bool has_exited() const {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == m_pid;
  }

  void kill() const { ::kill(m_pid, SIGKILL); }

  // The exit code, or -1 when the child was killed by a signal.
  int wait() {
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_reaped = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  [[nodiscard]] std::string output() const { return read_file(m_out); }

 private:
  pid_t m_pid = -1;
  bool m_reaped = false;
  std::filesystem::path m_out;
  std::vector<std::string> m_argv;
};

}  // namespace dervalon::test

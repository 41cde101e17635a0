// Starts the launch helper as a child process.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace dervalon::test {

class Launch {
 public:
  // Runs DERVALON_SI_LAUNCH with `args` after it (argv[0] is the helper's path) in the
  // working directory `cwd`, with exactly the variables in `env`. Its standard streams
  // are files in the folder `scratch`, made here.
  Launch(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
         const std::filesystem::path& cwd, const std::filesystem::path& scratch)
      : m_argv(with_helper(args)) {
    std::filesystem::create_directories(scratch);
    m_process = std::make_unique<Process>(m_argv, env, "", scratch, cwd);
  }

  [[nodiscard]] const std::vector<std::string>& argv() const { return m_argv; }
  [[nodiscard]] bool has_exited() const { return m_process->has_exited(); }
  void kill() const { m_process->kill(); }
  // The exit code, or -1 when the child was killed by a signal.
  int wait() { return m_process->wait().exit_code; }
  [[nodiscard]] std::string output() const { return m_process->out_so_far(); }

 private:
  static std::vector<std::string> with_helper(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {DERVALON_SI_LAUNCH};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  std::vector<std::string> m_argv;
  std::unique_ptr<Process> m_process;
};

}  // namespace dervalon::test

// One launch of the program as far as the single-instance guard goes. Reads
//   DERVALON_SI_RUNTIME     the runtime folder,
//   DERVALON_SI_IDENTIFIER  the application identifier,
//   DERVALON_SI_MODE        "serve" to stay up as the running instance,
// hands its own argv over, and prints its role on standard output:
//   "handed_over acknowledged" / "handed_over unacknowledged" (exit 0),
//   "ordinary" (exit 3), "primary" (exit 4, or in serve mode runs until killed),
//   a failure text on standard error (exit 2).
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/platform/linux/single_instance_guard.hpp"

namespace {

class EnvDirs final : public dervalon::vault::AppDirs {
 public:
  std::expected<std::filesystem::path, std::string> data_dir() const override {
    return std::unexpected(std::string("unknown path"));
  }
  std::expected<std::filesystem::path, std::string> runtime_dir() const override {
    const char* dir = std::getenv("DERVALON_SI_RUNTIME");
    if (dir == nullptr) return std::unexpected(std::string("DERVALON_SI_RUNTIME is not set"));
    return std::filesystem::path(dir);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const char* identifier = std::getenv("DERVALON_SI_IDENTIFIER");
  const char* mode = std::getenv("DERVALON_SI_MODE");
  const std::vector<std::string> args(argv, argv + argc);
  auto guard = dervalon::shell::SingleInstanceGuard::acquire(
      EnvDirs{}, identifier != nullptr ? identifier : "", args);
  if (!guard) {
    std::fprintf(stderr, "%s\n", guard.error().c_str());
    return 2;
  }
  switch (guard->role()) {
    case dervalon::shell::GuardRole::handed_over:
      std::printf("handed_over %s\n", guard->acknowledged() ? "acknowledged" : "unacknowledged");
      return 0;
    case dervalon::shell::GuardRole::ordinary:
      std::printf("ordinary\n");
      return 3;
    case dervalon::shell::GuardRole::primary:
      break;
  }
  std::printf("primary\n");
  std::fflush(stdout);
  if (mode == nullptr || std::string(mode) != "serve") return 4;
  guard->listen([](const std::vector<std::string>&, const std::string&) {});
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}

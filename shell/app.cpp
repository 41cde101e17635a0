#include "shell/app.hpp"

#include <iostream>
#include <string>
#include <vector>

#include "base/hex.hpp"
#include "commands/system_probe.hpp"
#include "dervalon/identity.hpp"
#include "shell/page_bridge.hpp"
#include "shell/tray.hpp"
#include "shell/windows.hpp"
#include "vault/secure_random.hpp"

namespace dervalon::shell {
namespace {

// The two start-up failures write fixed texts without the log's prefix: scripts and
// the desktop's session log look for them as they stand.
int build_failed(const std::string& description) {
  std::cerr << "desktop application error: " << description << std::endl;
  return exit_failure_status;
}

// A fresh random key for this run, given only to the frames the shell initialises.
std::expected<std::string, std::string> make_invocation_key() {
  std::array<std::uint8_t, 32> bytes{};
  if (auto filled = vault::fill_secure_random(bytes); !filled)
    return std::unexpected(filled.error());
  return base::to_hex(bytes);
}

// The start-up step: the tray icon, then the workspace window.
std::expected<void, std::string> setup_app(WebViewShell& shell) {
  if (auto tray = create_tray(shell); !tray) return tray;
  return open_workspace_window(shell);
}

}  // namespace

int run_app(int argc, char** argv, const Platform& platform) {
  const vault::SystemAppDirs dirs(identity::identifier);
  const std::vector<std::string> arguments(argv, argv + argc);

  // The guard runs before anything is shown: a second launch hands over and ends.
  auto guard = platform.acquire_single_instance(dirs, identity::identifier, arguments);
  if (!guard) return build_failed(guard.error());
  if ((*guard)->role() == GuardRole::handed_over) return 0;

  auto key = make_invocation_key();
  if (!key) return build_failed(key.error());
  auto created = platform.create_shell(dirs);
  if (!created) return build_failed(created.error());
  WebViewShell& shell = **created;

  ShellWindowCommands windows(shell);
  commands::SystemLocalAiProbe probe;
  commands::AppHandle app{dirs, windows, probe};
  PageBridge bridge(shell, app, std::move(*key));
  shell.set_bridge(&bridge);

  // A second launch brings the workspace window to the front; a failure is ignored.
  (*guard)->listen([&shell](const std::vector<std::string>& /*args*/, const std::string& /*cwd*/) {
    (void)open_workspace_window(shell);
  });

  shell.on_started([&shell] {
    if (auto ready = setup_app(shell); !ready) {
      std::cerr << "Failed to setup app: error encountered during setup hook: " << ready.error()
                << std::endl;
      shell.exit(exit_failure_status);
    }
  });
  return shell.run();
}

}  // namespace dervalon::shell

#include "shell/app.hpp"

#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "base/hex.hpp"
#include "commands/system_probe.hpp"
#include "dervalon/identity.hpp"
#include "shell/options.hpp"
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

std::expected<void, std::string> open_window(WebViewShell& shell, LaunchWindow window) {
  return window == LaunchWindow::vault ? open_vault_window(shell) : open_workspace_window(shell);
}

// The start-up step: the tray icon, then the window the command line asks for (the
// workspace window unless it says --vault).
std::expected<void, std::string> setup_app(WebViewShell& shell, LaunchWindow window,
                                           RunningWork work) {
  if (auto tray = create_tray(shell, std::move(work)); !tray) return tray;
  return open_window(shell, window);
}

}  // namespace

int run_app(int argc, char** argv, const Platform& platform) {
  const vault::SystemAppDirs dirs(identity::identifier);
  const std::vector<std::string> arguments(argv, argv + argc);
  // Help, the version and a contradictory command line are answered before anything is
  // shown or handed over; arguments the program does not know are named and ignored.
  const LaunchOptions options =
      parse_launch_options(std::span(arguments).subspan(arguments.empty() ? 0 : 1));
  if (auto answered = answer_without_running(options)) return *answered;

  // The guard runs before anything is shown: a second launch hands over its window
  // option, and nothing it ignored, and ends.
  auto guard = platform.acquire_single_instance(dirs, identity::identifier,
                                                handoff_arguments(arguments, options));
  if (!guard) return build_failed(guard.error());
  if ((*guard)->role() == GuardRole::handed_over) return 0;
  if (options.quit) {
    // Nothing answered the handoff: no instance runs, and none is started to quit it.
    std::cout << nothing_to_quit_text() << std::flush;
    return 0;
  }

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

  // Quitting while an import or export runs asks first.
  RunningWork work{.running = [&bridge] { return bridge.long_command_running(); },
                   .cancel = [&bridge] { bridge.cancel_commands(); },
                   .when_done =
                       [&bridge](std::move_only_function<void()> done) {
                         bridge.when_long_commands_done(std::move(done));
                       }};

  // Without a tray icon, closing the last visible window quits.
  shell.on_close_request(
      [&shell, work](std::string_view label) { return window_may_close(shell, label, work); });

  // A second launch brings the window it names to the front, or quits as "Çıkış" does.
  // The launch checked its own command line and handed over only its known options.
  (*guard)->listen(
      [&shell, work](const std::vector<std::string>& args, const std::string& /*cwd*/) {
        on_later_launch(shell, args, work);
      });
  shell.on_started([&shell, window = options.window, work = std::move(work)] {
    if (auto ready = setup_app(shell, window, work); !ready) {
      std::cerr << "Failed to setup app: error encountered during setup hook: " << ready.error()
                << std::endl;
      shell.exit(exit_failure_status);
    }
  });
  return shell.run();
}

}  // namespace dervalon::shell

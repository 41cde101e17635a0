#include "shell/tray.hpp"

#include "shell/options.hpp"
#include "shell/windows.hpp"

namespace dervalon::shell {
namespace {

void quit(WebViewShell& shell, const RunningWork& work) {
  if (!work.running || !work.running()) {
    shell.exit(0);
    return;
  }
  if (*work.asking) return;
  *work.asking = true;
  if (work.when_done) {
    work.when_done([&shell, asking = work.asking] {
      if (!*asking) return;
      *asking = false;
      shell.exit(0);
    });
  }
  shell.dialogs().confirm("", "DERVALON", quit_question, {.accept = "Çık", .cancel = "Vazgeç"},
                          [&shell, cancel = work.cancel, asking = work.asking](bool yes) {
                            *asking = false;
                            if (!yes) return;
                            // The command stops at its next step and removes what it
                            // wrote; the shell waits for it before the process ends.
                            if (cancel) cancel();
                            shell.exit(0);
                          });
}

}  // namespace

std::expected<void, std::string> create_tray(WebViewShell& shell, RunningWork work) {
  TraySettings settings;
  settings.menu = {
      {"workspace", "Çalışma Alanı", true},
      {"vault", "Yerel Kasa", true},
      {"quit", "Çıkış", true},
  };
  settings.tooltip = "DERVALON";
  settings.with_icon = true;
  settings.on_menu_event = [&shell, work = std::move(work)](const std::string& id) {
    on_tray_menu_event(shell, id, work);
  };
  return shell.create_tray(settings);
}

void on_tray_menu_event(WebViewShell& shell, const std::string& id, const RunningWork& work) {
  // Window failures from the menu are not reported anywhere; the menu stays usable.
  if (id == "workspace") {
    (void)open_workspace_window(shell);
  } else if (id == "vault") {
    (void)open_vault_window(shell);
  } else if (id == "quit") {
    quit(shell, work);
  }
}

bool window_may_close(WebViewShell& shell, std::string_view label, const RunningWork& work) {
  if (shell.tray_icon_shown() || shell.other_window_visible(label)) return true;
  if (work.running && work.running()) {
    // The window stays while the question is open; a yes ends the program.
    quit(shell, work);
    return false;
  }
  // The program ends, and the window closes as it would have.
  shell.exit(0);
  return true;
}

void on_later_launch(WebViewShell& shell, std::span<const std::string> args,
                     const RunningWork& work) {
  const LaunchOptions later = parse_launch_options(args.subspan(args.empty() ? 0 : 1));
  if (later.action == LaunchOptions::Action::run && later.quit) {
    quit(shell, work);
    return;
  }
  const bool vault =
      later.action == LaunchOptions::Action::run && later.window == LaunchWindow::vault;
  // A failure is ignored, as from the menu.
  (void)(vault ? open_vault_window(shell) : open_workspace_window(shell));
}

}  // namespace dervalon::shell

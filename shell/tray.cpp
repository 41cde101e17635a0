#include "shell/tray.hpp"

#include "shell/windows.hpp"

namespace dervalon::shell {

std::expected<void, std::string> create_tray(WebViewShell& shell) {
  TraySettings settings;
  settings.menu = {
      {"workspace", "Çalışma Alanı", true},
      {"vault", "Yerel Kasa", true},
      {"quit", "Çıkış", true},
  };
  settings.tooltip = "DERVALON";
  settings.with_icon = true;
  settings.on_menu_event = [&shell](const std::string& id) { on_tray_menu_event(shell, id); };
  return shell.create_tray(settings);
}

void on_tray_menu_event(WebViewShell& shell, const std::string& id) {
  // Window failures from the menu are not reported anywhere; the menu stays usable.
  if (id == "workspace") {
    (void)open_workspace_window(shell);
  } else if (id == "vault") {
    (void)open_vault_window(shell);
  } else if (id == "quit") {
    shell.exit(0);
  }
}

}  // namespace dervalon::shell

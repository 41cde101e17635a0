#include "shell/platform/gtk/gtk_shell.hpp"

namespace dervalon::shell::gtk {

std::expected<void, std::string> GtkShell::create_tray(const TraySettings& /*settings*/) {
  return std::unexpected(std::string("the tray icon is not available in this build"));
}

}  // namespace dervalon::shell::gtk

// dervalon: the desktop program.
#include <memory>
#include <string_view>
#include <utility>

#include "shell/app.hpp"
#include "shell/platform/gtk/gtk_shell.hpp"
#include "shell/platform/linux/single_instance_guard.hpp"

int main(int argc, char** argv) {
  // run_app answers --help, --version and a contradictory command line before it uses
  // a backend: no display, no single-instance handoff.
  // The backends of a Linux desktop: the GLib single-instance guard and GTK/WebKitGTK.
  namespace shell = dervalon::shell;
  const shell::Platform platform{
      .acquire_single_instance = [](const dervalon::vault::AppDirs& dirs,
                                    std::string_view identifier,
                                    std::span<const std::string> arguments)
          -> std::expected<std::unique_ptr<shell::SingleInstance>, std::string> {
        auto guard = shell::SingleInstanceGuard::acquire(dirs, identifier, arguments);
        if (!guard) return std::unexpected(guard.error());
        return std::make_unique<shell::SingleInstanceGuard>(std::move(*guard));
      },
      .create_shell = [](const dervalon::vault::AppDirs& dirs)
          -> std::expected<std::unique_ptr<shell::WebViewShell>, std::string> {
        auto created = shell::gtk::GtkShell::create(dirs);
        if (!created) return std::unexpected(created.error());
        return std::unique_ptr<shell::WebViewShell>(std::move(*created));
      },
  };
  return shell::run_app(argc, argv, platform);
}

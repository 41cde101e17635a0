// Bringing the workspace and vault windows to the user.
#pragma once

#include <expected>
#include <string>

#include "commands/app_handle.hpp"
#include "shell/pages/window_labels.hpp"
#include "shell/webview_shell.hpp"

namespace dervalon::shell {

// Shows, restores and focuses the window labelled "main", or creates it on the
// workspace address (DERVALON_WEB_URL or the built-in one, read only here). An
// existing window that is away from the workspace is sent back to its address.
[[nodiscard]] std::expected<void, std::string> open_workspace_window(WebViewShell& shell);

// The same for the window labelled "vault", which shows the built-in vault page.
[[nodiscard]] std::expected<void, std::string> open_vault_window(WebViewShell& shell);

// The settings each window is created with.
[[nodiscard]] WindowSettings workspace_window_settings(std::string address);
[[nodiscard]] WindowSettings vault_window_settings();

}  // namespace dervalon::shell

namespace dervalon::shell {

// The window host commands, carried out on the shell's windows.
class ShellWindowCommands final : public commands::WindowCommands {
 public:
  explicit ShellWindowCommands(WebViewShell& shell) : m_shell(shell) {}
  std::expected<void, std::string> open_workspace_window() override {
    return shell::open_workspace_window(m_shell);
  }
  std::expected<void, std::string> open_vault_window() override {
    return shell::open_vault_window(m_shell);
  }

 private:
  WebViewShell& m_shell;
};

}  // namespace dervalon::shell

#include "shell/windows.hpp"

#include "url/workspace_address.hpp"

namespace dervalon::shell {
namespace {

// Show, restore and focus, in this order; a failure of one does not stop the next.
void bring_to_front(WebViewShell& shell, std::string_view label) {
  (void)shell.show_window(label);
  (void)shell.restore_window(label);
  (void)shell.focus_window(label);
}

}  // namespace

WindowSettings workspace_window_settings(std::string address) {
  return {.label = workspace_label,
          .title = "DERVALON",
          .width = 1440,
          .height = 900,
          .min_width = 980,
          .min_height = 680,
          .resizable = true,
          .content = {.kind = PageContent::Kind::remote_address, .target = std::move(address)}};
}

WindowSettings vault_window_settings() {
  return {.label = vault_label,
          .title = "DERVALON • Yerel Kasa",
          .width = 1180,
          .height = 760,
          .min_width = 860,
          .min_height = 600,
          .resizable = true,
          .content = {.kind = PageContent::Kind::builtin_page, .target = "index.html"}};
}

std::expected<void, std::string> open_workspace_window(WebViewShell& shell) {
  if (shell.has_window(workspace_label)) {
    // A window that wandered off to another site, or shows our page for one it
    // could not load, goes back to the workspace; otherwise its page stays.
    if (shell.is_away_from_home(workspace_label)) shell.go_home(workspace_label);
    bring_to_front(shell, workspace_label);
    return {};
  }
  auto address = url::workspace_address_from_environment();
  if (!address) return std::unexpected(address.error());
  return shell.create_window(workspace_window_settings(address->href()));
}

std::expected<void, std::string> open_vault_window(WebViewShell& shell) {
  if (shell.has_window(vault_label)) {
    bring_to_front(shell, vault_label);
    return {};
  }
  return shell.create_window(vault_window_settings());
}

}  // namespace dervalon::shell

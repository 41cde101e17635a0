// The settings of the two kinds of WebView2 views, and the vault view's navigations.
// The workspace view's navigations are the shared workspace policy's
// (workspace_view.hpp).
//
// The workspace view shows the vendor's remote application: no channel to the host
// (web messages and host objects off), and the page's alert(), confirm() and prompt()
// go to the policy instead of the runtime's own dialogs. The vault view shows the
// built-in pages and stays on the private page origin.
#pragma once

#include "shell/platform/webview2/sdk.hpp"

namespace dervalon::shell::webview2 {

enum class World {
  workspace,  // the remote application: no channel to the host
  vault,      // the built-in pages on the private origin, with the page bridge
};

// Sets a new view's settings for its world.
[[nodiscard]] HRESULT apply_settings(ICoreWebView2Settings* settings, World world);

// NavigationStarting of the vault view: only the built-in pages load; the rest is
// cancelled.
HRESULT vault_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);

// NewWindowRequested of the vault view: marked handled with no new view, so the page's
// window.open() gets nothing.
HRESULT vault_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args);

}  // namespace dervalon::shell::webview2

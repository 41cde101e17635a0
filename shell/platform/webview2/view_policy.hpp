// The rules of the two kinds of WebView2 views, applied to what the runtime's
// events give: the settings of each view, and its navigations and new-window
// requests.
//
// The workspace view shows the vendor's remote application: no channel to the
// host (web messages and host objects off), top-level documents on http and
// https only, and a link the user follows to another site, like a new window the
// user asks for, goes to the system's default handler while the window stays
// where it is. WebView2 reports no mouse button or modifier keys, only whether
// the user started a navigation and whether it is a redirect, so these two
// decide. A reload and a step back or forward (F5, Alt+Left, the mouse's back
// button) are no link the user follows: they stay in the window like redirects.
// Redirects and navigations that no user started may leave the site and
// come back (a sign-in through an identity provider), but never to a document
// that is not http or https, and never to the system's handler.
//
// The vault view shows the built-in pages and stays on the private page origin.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/navigation_policy.hpp"
#include "shell/platform/webview2/sdk.hpp"

namespace dervalon::shell::webview2 {

enum class World {
  workspace,  // the remote application: no channel to the host
  vault,      // the built-in pages on the private origin, with the page bridge
};

// Whether an http or https address belongs to the workspace's site.
using SameSite = std::function<bool(std::string_view address)>;
// Hands an address to the system's default handler.
using Opener = std::function<void(const std::string& address)>;

// The workspace's site, by the rule every backend applies (site.hpp): the
// workspace address itself, and every address with its scheme and registrable
// domain.
[[nodiscard]] SameSite workspace_site_rule(std::string_view workspace_address);

// What a navigation event gives.
struct NavigationEvent {
  std::string uri;
  bool user_initiated = false;
  bool redirected = false;
  bool new_window = false;
  bool history = false;  // a reload, or back or forward in the view's history
};

[[nodiscard]] NavigationAction workspace_navigation(const NavigationEvent& event,
                                                    const SameSite& same_site);
[[nodiscard]] NavigationAction vault_navigation(const NavigationEvent& event);

// Sets a new view's settings for its world.
[[nodiscard]] HRESULT apply_settings(ICoreWebView2Settings* settings, World world);

// NavigationStarting of a view's top-level document: cancels what the rules
// refuse and hands to `open` what goes to the system's handler. The runtime
// counts navigations the program itself starts (a retry, a reload after a crash)
// as the user's; `by_program` says that this one is the program's, so that it
// stays in the window wherever it goes.
HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args, World world,
                               const SameSite& same_site, const Opener& open,
                               bool by_program = false);

// NewWindowRequested: the program never opens a window for a page; the request
// is marked handled, and goes to the system's handler when the rules say so.
HRESULT on_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args, World world,
                                const Opener& open);

}  // namespace dervalon::shell::webview2

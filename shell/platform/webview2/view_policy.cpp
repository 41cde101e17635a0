#include "shell/platform/webview2/view_policy.hpp"

#include <algorithm>
#include <initializer_list>

#include "base/ascii.hpp"
#include "base/log.hpp"
#include "shell/pages/permissions.hpp"
#include "shell/platform/webview2/com.hpp"
#include "shell/site.hpp"

namespace dervalon::shell::webview2 {
namespace {

// The scheme of an absolute address in lower case; empty when there is none.
std::string scheme_of(std::string_view address) {
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (const char c : address.substr(0, colon)) scheme.push_back(base::ascii_lower(c));
  return scheme;
}

bool one_of(std::string_view scheme, std::initializer_list<std::string_view> schemes) {
  return std::ranges::find(schemes, scheme) != schemes.end();
}

bool is_true(BOOL value) { return value != FALSE; }

void act(NavigationAction action, const std::string& uri, const Opener& open,
         std::string_view what) {
  if (action == NavigationAction::open_with_system) {
    open(uri);
  } else if (action == NavigationAction::refuse) {
    base::log_warning(std::string(what) + " refused: " + uri);
  }
}

}  // namespace

SameSite workspace_site_rule(std::string_view workspace_address) {
  return [home = std::string(workspace_address)](std::string_view address) {
    return address == home || same_site(address, home);
  };
}

NavigationAction workspace_navigation(const NavigationEvent& event, const SameSite& same_site) {
  const std::string scheme = scheme_of(event.uri);
  const bool web = one_of(scheme, {"http", "https"});
  const bool user_chose = event.user_initiated && !event.redirected && !event.history;
  if (event.new_window) {
    return user_chose && (web || one_of(scheme, {"mailto", "tel"}))
               ? NavigationAction::open_with_system
               : NavigationAction::refuse;
  }
  if (web) {
    return user_chose && !same_site(event.uri) ? NavigationAction::open_with_system
                                               : NavigationAction::follow;
  }
  if (user_chose && one_of(scheme, {"mailto", "tel"})) return NavigationAction::open_with_system;
  return NavigationAction::refuse;
}

NavigationAction vault_navigation(const NavigationEvent& event) {
  return !event.new_window && pages::is_local_page_uri(event.uri) ? NavigationAction::follow
                                                                  : NavigationAction::refuse;
}

HRESULT apply_settings(ICoreWebView2Settings* settings, World world) {
  const BOOL bridge = world == World::vault ? TRUE : FALSE;
  for (const HRESULT result : {
           settings->put_IsScriptEnabled(TRUE),
           // The only channel between a page and the host: the vault's bridge.
           settings->put_IsWebMessageEnabled(bridge),
           settings->put_AreHostObjectsAllowed(FALSE),
           // A failed load shows the program's own page, never the runtime's.
           settings->put_IsBuiltInErrorPageEnabled(FALSE),
           settings->put_IsZoomControlEnabled(bridge == FALSE ? TRUE : FALSE),
       }) {
    if (FAILED(result)) return result;
  }
  // The workspace keeps the runtime's browser keys: F5 and Ctrl+R reload,
  // Ctrl+plus, Ctrl+minus, Ctrl+0 and Ctrl+wheel zoom, Ctrl+F finds, Ctrl+P
  // prints, Alt+Left and Alt+Right go back and forward. The built-in pages have
  // none of these, as on Linux. A runtime too old to tell has them on.
  const ComPtr<ICoreWebView2Settings> held(settings);
  if (auto later = held.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
    return later->put_AreBrowserAcceleratorKeysEnabled(world == World::workspace ? TRUE : FALSE);
  }
  return S_OK;
}

HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args, World world,
                               const SameSite& same_site, const Opener& open, bool by_program) {
  NavigationEvent event;
  LPWSTR uri = nullptr;
  BOOL user_initiated = FALSE;
  BOOL redirected = FALSE;
  const HRESULT read = args->get_Uri(&uri);
  event.uri = take_string(uri);
  if (FAILED(read) || FAILED(args->get_IsUserInitiated(&user_initiated)) ||
      FAILED(args->get_IsRedirected(&redirected))) {
    // What cannot be read cannot be judged: it does not load.
    return args->put_Cancel(TRUE);
  }
  event.user_initiated = is_true(user_initiated) && !by_program;
  event.redirected = is_true(redirected);
  // Runtimes that tell the kind of navigation: reloads and history steps.
  const ComPtr<ICoreWebView2NavigationStartingEventArgs> held(args);
  if (auto later = held.query<ICoreWebView2NavigationStartingEventArgs3>(
          IID_ICoreWebView2NavigationStartingEventArgs3)) {
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    event.history = SUCCEEDED(later->get_NavigationKind(&kind)) &&
                    kind != COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
  }
  const NavigationAction action =
      world == World::vault ? vault_navigation(event) : workspace_navigation(event, same_site);
  if (action == NavigationAction::follow) return S_OK;
  act(action, event.uri, open, "navigation");
  return args->put_Cancel(TRUE);
}

HRESULT on_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args, World world,
                                const Opener& open) {
  // Handled with no new view: the page's window.open() gets nothing.
  const HRESULT handled = args->put_Handled(TRUE);
  if (FAILED(handled)) return handled;
  NavigationEvent event;
  event.new_window = true;
  LPWSTR uri = nullptr;
  BOOL user_initiated = FALSE;
  const HRESULT read = args->get_Uri(&uri);
  event.uri = take_string(uri);
  if (FAILED(read) || FAILED(args->get_IsUserInitiated(&user_initiated))) return S_OK;
  event.user_initiated = is_true(user_initiated);
  const NavigationAction action =
      world == World::vault ? vault_navigation(event)
                            : workspace_navigation(event, [](std::string_view) { return false; });
  act(action, event.uri, open, "new window");
  return S_OK;
}

}  // namespace dervalon::shell::webview2

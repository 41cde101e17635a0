#include "shell/platform/webview2/view_policy.hpp"

#include <string>

#include "base/log.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/platform/webview2/com.hpp"

namespace dervalon::shell::webview2 {

HRESULT apply_settings(ICoreWebView2Settings* settings, World world) {
  const BOOL vault = world == World::vault ? TRUE : FALSE;
  const BOOL workspace = vault == FALSE ? TRUE : FALSE;
  for (const HRESULT result : {
           settings->put_IsScriptEnabled(TRUE),
           // The only channel between a page and the host: the vault's bridge.
           settings->put_IsWebMessageEnabled(vault),
           settings->put_AreHostObjectsAllowed(FALSE),
           // A failed load shows the program's own page, never the runtime's.
           settings->put_IsBuiltInErrorPageEnabled(FALSE),
           settings->put_IsZoomControlEnabled(workspace),
           // A workspace page's script dialogs are the program's own, named by the site.
           settings->put_AreDefaultScriptDialogsEnabled(vault),
       }) {
    if (FAILED(result)) return result;
  }
  // The workspace keeps the runtime's browser keys: F5 and Ctrl+R reload,
  // Ctrl+plus, Ctrl+minus, Ctrl+0 and Ctrl+wheel zoom, Ctrl+F finds, Ctrl+P
  // prints, Alt+Left and Alt+Right go back and forward. The built-in pages have
  // none of these, as on Linux. A runtime too old to tell has them on.
  const ComPtr<ICoreWebView2Settings> held(settings);
  if (auto later = held.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
    return later->put_AreBrowserAcceleratorKeysEnabled(workspace);
  }
  return S_OK;
}

HRESULT vault_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR raw = nullptr;
  const HRESULT read = args->get_Uri(&raw);
  const std::string uri = take_string(raw);
  NavigationFacts facts;
  facts.target = uri;
  if (SUCCEEDED(read) && builtin_page_navigation(facts) == NavigationAction::follow) return S_OK;
  base::log_warning("navigation refused: " + uri);
  return args->put_Cancel(TRUE);
}

HRESULT vault_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args) {
  return args->put_Handled(TRUE);
}

}  // namespace dervalon::shell::webview2

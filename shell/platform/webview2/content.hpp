// The WebView2 content of the Win32 shell's windows.
//
// Two separate worlds, as on Linux: the workspace window's view lives in an
// environment with a persistent user data folder (%LOCALAPPDATA%\{identifier}\web,
// cookies kept), with web messages off and the denial script; the vault
// window's view lives in an environment of its own that registers the private
// page scheme, in an InPrivate controller that keeps nothing, with the bridge
// relay and the page server.
#pragma once

#include "shell/platform/win32/web_content.hpp"

namespace dervalon::shell::webview2 {

// The factory the shell makes window content with. Its first call loads
// WebView2Loader.dll beside the program and checks that a WebView2 runtime is
// installed; without one it shows the missing-runtime message box (once per
// run) and fails with a text that names WebView2, so the window is not created.
[[nodiscard]] win32::WebContentFactory make_content_factory();

}  // namespace dervalon::shell::webview2

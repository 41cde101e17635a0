// WebView2Loader.dll, loaded at run time: the installer puts it beside
// dervalon.exe, and the loader finds the WebView2 runtime installed on the
// computer. Without a runtime nothing can show a page; the program then says so
// in a message box and on standard error, and start-up fails.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "shell/platform/webview2/sdk.hpp"

namespace dervalon::shell::webview2 {

inline constexpr std::wstring_view loader_file_name = L"WebView2Loader.dll";

// What the user is told when no WebView2 runtime can be used, in the message box.
inline constexpr std::string_view missing_runtime_title = "DERVALON başlatılamadı";
inline constexpr std::string_view missing_runtime_message =
    "DERVALON, sayfalarını göstermek için Microsoft Edge WebView2 Çalışma Zamanı'na "
    "ihtiyaç duyar, ancak bu bilgisayarda bulunamadı.\n\n"
    "Lütfen Microsoft'un \"WebView2 Evergreen Runtime\" paketini kurun (Microsoft "
    "Edge ile birlikte de gelir) ve DERVALON'u yeniden başlatın.";

using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
using RuntimeVersionFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

// The loaded DLL and the two functions the program uses. The DLL stays loaded
// until the process ends.
struct Loader {
  HMODULE module = nullptr;
  CreateEnvironmentFunction create_environment = nullptr;
  RuntimeVersionFunction runtime_version = nullptr;
};

// The loader DLL beside the running program.
[[nodiscard]] std::filesystem::path loader_beside_program();

// Loads `dll` and finds its functions. The failure text names WebView2 and the
// file.
[[nodiscard]] std::expected<Loader, std::string> load_loader(const std::filesystem::path& dll);

// The version of the WebView2 runtime the loader would use; fails with a text
// that names WebView2 when none is installed.
[[nodiscard]] std::expected<std::string, std::string> installed_runtime(const Loader& loader);

// Loads the loader beside the program and checks that a runtime is installed.
[[nodiscard]] std::expected<Loader, std::string> load_webview2();

// Shows missing_runtime_message in a message box owned by no window.
void show_missing_runtime_box();

}  // namespace dervalon::shell::webview2

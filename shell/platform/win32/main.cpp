// dervalon.exe: the desktop program on Windows.

// windows.h comes before the other Win32 headers, which need its types.
// clang-format off
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>
// clang-format on

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/library_search.hpp"
#include "base/log.hpp"
#include "dervalon/identity.hpp"
#include "shell/app.hpp"
#include "shell/options.hpp"
#include "shell/platform/webview2/content.hpp"
#include "shell/platform/win32/win32_shell.hpp"
#include "shell/platform/windows/single_instance_guard.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace {

// The command line as UTF-8, program first. The C runtime's argv is in the ANSI code
// page, which cannot carry every file name.
std::vector<std::string> utf8_arguments() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) return arguments;
  for (int n = 0; n < count; ++n) {
    arguments.push_back(dervalon::shell::windows::to_utf8_lossy(wide[n]));
  }
  LocalFree(wide);
  return arguments;
}

// A program of the Windows subsystem starts without a console: its answer to --help
// or --version would go nowhere when started from a command prompt. When standard
// output leads nowhere, the answer goes to the console of the process that started
// it, if there is one; a redirected output is left as it is.
void attach_console_for_answer() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) return;
  if (AttachConsole(ATTACH_PARENT_PROCESS) == FALSE) return;
  FILE* ignored = nullptr;
  freopen_s(&ignored, "CONOUT$", "w", stdout);
  freopen_s(&ignored, "CONOUT$", "w", stderr);
  SetConsoleOutputCP(CP_UTF8);
}

}  // namespace

int main() {
  namespace shell = dervalon::shell;
  if (!dervalon::base::restrict_library_search()) {
    dervalon::base::log_warning("libraries may still be loaded from the current folder");
  }
  std::vector<std::string> arguments = utf8_arguments();
  // --help, --version and a contradictory command line are answered before anything
  // else: no window, no single-instance handoff. Arguments the program does not know
  // are named on standard error by run_app and ignored.
  const auto options = shell::parse_launch_options(
      std::span<const std::string>(arguments).subspan(arguments.empty() ? 0 : 1));
  if (options.action != shell::LaunchOptions::Action::run) {
    attach_console_for_answer();
    return shell::answer_without_running(options).value_or(shell::exit_usage_status);
  }
  // Sizes are in logical pixels on every monitor; the manifest says the same, this
  // covers a copy of the program started without it.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // The task bar groups the windows under the Start-menu shortcut, which carries the same
  // identifier.
  SetCurrentProcessExplicitAppUserModelID(
      dervalon::shell::windows::to_wide(dervalon::identity::identifier).c_str());
  // The UI thread is a single-threaded COM apartment: the file dialogs, the system
  // opener and the web view need one.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

  const shell::Platform platform{
      .acquire_single_instance = [](const dervalon::vault::AppDirs& /*dirs*/,
                                    std::string_view identifier, std::span<const std::string> argv)
          -> std::expected<std::unique_ptr<shell::SingleInstance>, std::string> {
        auto guard = shell::windows::Win32SingleInstanceGuard::acquire(identifier, argv);
        if (!guard) return std::unexpected(guard.error());
        return std::unique_ptr<shell::SingleInstance>(std::move(*guard));
      },
      .create_shell = [](const dervalon::vault::AppDirs& /*dirs*/)
          -> std::expected<std::unique_ptr<shell::WebViewShell>, std::string> {
        // The windows show their pages through WebView2.
        auto created = shell::win32::Win32Shell::create(dervalon::identity::identifier,
                                                        shell::webview2::make_content_factory());
        if (!created) return std::unexpected(created.error());
        return std::unique_ptr<shell::WebViewShell>(std::move(*created));
      },
  };
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int code = shell::run_app(static_cast<int>(arguments.size()), argv.data(), platform);
  if (SUCCEEDED(com)) CoUninitialize();
  return code;
}

/*
 * Loads the WebView2 loader DLL, resolves its two entry points and checks that a runtime is
 * installed. load_webview2 runs the steps in order: path, DLL, version query; the first failure
 * ends it with a readable text. The box for a missing runtime is separate, and the caller has to
 * show it.
 */
#include "shell/platform/webview2/loader.hpp"

#include <system_error>
#include <vector>

#include "shell/platform/webview2/com.hpp"

namespace dervalon::shell::webview2 {
namespace {

std::string system_message(DWORD code) {
  return std::system_category().message(static_cast<int>(code));
}

std::string hresult_text(HRESULT result) {
  // Exactly enough for "0x", eight digits and the terminator: E_FAIL gives 0x80004005.
  char hex[11];
  const auto value = static_cast<unsigned long>(result);
  snprintf(hex, sizeof hex, "0x%08lX", value);
  return std::string(hex);
}

// A missing export comes back as null, which the caller must test before use.
template <class Function>
Function find_function(HMODULE module, const char* name) {
  // GetProcAddress answers with a generic function pointer; the SDK's header
  // gives each export's real type.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

std::filesystem::path loader_beside_program() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // The call itself failed, so a larger buffer would not help; the bare file name is returned
    // instead.
    if (length == 0) return std::filesystem::path(loader_file_name);
    // A length equal to the buffer size means the path was cut off, so only a smaller one is
    // accepted. A 300-character path fills the first 260 characters, then fits on the second try
    // with 520.
    if (length < buffer.size()) {
      return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path() /
             loader_file_name;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::expected<Loader, std::string> load_loader(const std::filesystem::path& dll) {
  // Only the given file, and what it imports from its own folder or the system's:
  // neither is picked up from the current folder or the search path.
  HMODULE module = LoadLibraryExW(dll.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    // Read at once, before the calls that build the message can overwrite the thread's last error.
    const DWORD error = GetLastError();
    return std::unexpected("WebView2 yükleyicisi açılamadı (" + narrow(dll.wstring()) +
                           "): " + system_message(error));
  }
  Loader loader{
      .module = module,
      .create_environment = find_function<CreateEnvironmentFunction>(
          module, "CreateCoreWebView2EnvironmentWithOptions"),
      .runtime_version = find_function<RuntimeVersionFunction>(
          module, "GetAvailableCoreWebView2BrowserVersionString"),
  };
  // Both functions are required, so a returned Loader never holds a null one and callers needn't
  // check. Otherwise the module is unloaded, since no Loader will carry its handle.
  if (loader.create_environment == nullptr || loader.runtime_version == nullptr) {
    FreeLibrary(module);
    return std::unexpected("WebView2 yükleyicisi beklenen işlevleri içermiyor (" +
                           narrow(dll.wstring()) + ")");
  }
  return loader;
}

std::expected<std::string, std::string> installed_runtime(const Loader& loader) {
  LPWSTR version = nullptr;
  const HRESULT result = loader.runtime_version(nullptr, &version);
  // Taken before the result is checked, so the string is handled on the failure path as well. An
  // empty version also counts as no runtime.
  std::string text = take_string(version);
  if (FAILED(result) || text.empty()) {
    return std::unexpected("WebView2 çalışma zamanı bulunamadı (" + hresult_text(result) + ")");
  }
  return text;
}

std::expected<Loader, std::string> load_webview2() {
  auto loader = load_loader(loader_beside_program());
  if (!loader) return loader;
  if (auto runtime = installed_runtime(*loader); !runtime) return std::unexpected(runtime.error());
  return loader;
}

void show_missing_runtime_box() {
  const std::wstring title = widen(missing_runtime_title);
  const std::wstring text = widen(missing_runtime_message);
  MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace dervalon::shell::webview2

// A stand-in for WebView2Loader.dll for the desktop tests under Wine, where no
// WebView2 runtime exists: it reports a runtime, accepts the request for an
// environment and never finishes it, as a runtime that is slow to start would. The
// program's windows, tray and handoff must work all the same, with an empty client
// area where the page would be.
// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on

#include <cwchar>

extern "C" {

__declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR /*browser_folder*/, LPWSTR* version) {
  static constexpr wchar_t text[] = L"120.0.0.0";
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(sizeof text));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::wmemcpy(copy, text, sizeof text / sizeof text[0]);
  *version = copy;
  return S_OK;
}

// The completion handler is never called, so it is not kept either.
__declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR /*browser_folder*/, PCWSTR /*user_data_folder*/,
                                             void* /*options*/, void* /*completed_handler*/) {
  return S_OK;
}

}  // extern "C"

// Loading WebView2Loader.dll. Under Wine no WebView2 runtime exists, so the SDK's
// real loader shows the missing-runtime path the program takes on a computer
// without one.
#include "shell/platform/webview2/loader.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace dervalon::shell::webview2 {
namespace {

TEST(WebView2Loader, AMissingLoaderIsAFailureThatNamesWebView2AndTheFile) {
  const auto loaded = load_loader(L"C:\\nowhere\\WebView2Loader.dll");
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().find("WebView2"), std::string::npos) << loaded.error();
  EXPECT_NE(loaded.error().find("C:\\nowhere\\WebView2Loader.dll"), std::string::npos);
}

TEST(WebView2Loader, ADllWithoutTheLoaderFunctionsIsRefused) {
  // By its full path: the loader is opened by nothing else.
  wchar_t system[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(length, 0U);
  const auto loaded = load_loader(std::wstring(system, length) + L"\\kernel32.dll");
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().find("WebView2"), std::string::npos) << loaded.error();
}

TEST(WebView2Loader, TheRealLoaderWithoutARuntimeSaysNoWebView2RuntimeIsInstalled) {
  // The SDK's x64 loader, as the installer ships it.
  const char* dll = std::getenv("DERVALON_WEBVIEW2_LOADER");
  ASSERT_NE(dll, nullptr) << "DERVALON_WEBVIEW2_LOADER names the SDK's WebView2Loader.dll";
  const auto loaded = load_loader(dll);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_NE(loaded->create_environment, nullptr);
  const auto runtime = installed_runtime(*loaded);
  ASSERT_FALSE(runtime) << "a runtime answered: " << *runtime;
  EXPECT_NE(runtime.error().find("WebView2"), std::string::npos) << runtime.error();
}

}  // namespace
}  // namespace dervalon::shell::webview2

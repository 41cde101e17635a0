// The environment options the runtime reads: the vault's registers the private
// scheme the way the page set needs it, the workspace's registers none.
#include "shell/platform/webview2/environment_options.hpp"

#include <gtest/gtest.h>

namespace dervalon::shell::webview2 {
namespace {

// Reads a set of environment options the way the runtime does, through the COM interfaces, and
// gives the registered schemes as owning pointers for the tests to check. The options for the
// built-in pages must hold one scheme and those for remote pages none. The last test holds the
// options object to the COM rule for an interface it does not have.
std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_of(
    const ComPtr<EnvironmentOptions>& options) {
  // The runtime reaches the list through the options' later interface.
  auto later = ComPtr<ICoreWebView2EnvironmentOptions>(options.get())
                   .query<ICoreWebView2EnvironmentOptions4>(IID_ICoreWebView2EnvironmentOptions4);
  EXPECT_TRUE(later);
  // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value, so a
  // missing interface is left here before it is called.
  if (!later) return {};
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** list = nullptr;
  EXPECT_EQ(later->GetCustomSchemeRegistrations(&count, &list), S_OK);
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes;
  for (UINT32 i = 0; i < count; ++i) {
    // The call hands over one reference for each entry; adopt takes it without adding another, so
    // the pointer's end releases it.
    schemes.push_back(ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(list[i]));
  }
  // The array is separate from its entries: the caller frees it with the COM allocator. A null
  // list is fine here.
  CoTaskMemFree(list);
  return schemes;
}

TEST(WebView2EnvironmentOptions, TheVaultRegistersASecureSchemeWithAHostThatNoOtherOriginMayLoad) {
  const auto schemes = schemes_of(builtin_page_environment_options());
  ASSERT_EQ(schemes.size(), 1u);
  const auto& scheme = schemes.front();
  LPWSTR name = nullptr;
  ASSERT_EQ(scheme->get_SchemeName(&name), S_OK);
  EXPECT_EQ(take_string(name), "dervalon");
  BOOL secure = FALSE;
  BOOL authority = FALSE;
  ASSERT_EQ(scheme->get_TreatAsSecure(&secure), S_OK);
  ASSERT_EQ(scheme->get_HasAuthorityComponent(&authority), S_OK);
  EXPECT_TRUE(secure);
  EXPECT_TRUE(authority);
  // Starts at 7 so that the 0 checked below must have been written by the call.
  UINT32 count = 7;
  LPWSTR* origins = nullptr;
  ASSERT_EQ(scheme->GetAllowedOrigins(&count, &origins), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(origins, nullptr);
}

TEST(WebView2EnvironmentOptions, TheWorkspaceRegistersNoSchemeOfOurs) {
  EXPECT_TRUE(schemes_of(remote_page_environment_options()).empty());
}

TEST(WebView2EnvironmentOptions, AnUnknownInterfaceIsRefused) {
  const auto options = remote_page_environment_options();
  // Starts as a non-null pointer, so the null checked below shows that QueryInterface cleared it,
  // as COM asks when it refuses.
  void* object = &object;
  EXPECT_EQ(options->QueryInterface(IID_ICoreWebView2Settings, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

}  // namespace
}  // namespace dervalon::shell::webview2

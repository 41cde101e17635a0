// The options a WebView2 environment is created with. The vault's environment
// registers the private page scheme (dervalon://localhost/): a secure scheme with
// a host part, that no other origin may load from. The workspace environment
// registers nothing.
#pragma once

#include <string>
#include <vector>

#include "shell/platform/webview2/com.hpp"

namespace dervalon::shell::webview2 {

// One custom scheme, as the environment options hand it to the runtime.
class CustomScheme final
    : public SingleInterface<CustomScheme, ICoreWebView2CustomSchemeRegistration,
                             IID_ICoreWebView2CustomSchemeRegistration> {
 public:
  explicit CustomScheme(std::wstring name) : m_name(std::move(name)) {}

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override;
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override;
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL secure) override;
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override;
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override;
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override;
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL has) override;

 private:
  friend class SingleInterface<CustomScheme, ICoreWebView2CustomSchemeRegistration,
                               IID_ICoreWebView2CustomSchemeRegistration>;
  ~CustomScheme() = default;
  std::wstring m_name;
  bool m_secure = true;
  bool m_authority = true;
  std::vector<std::wstring> m_allowed_origins;
};

class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions4 {
 public:
  EnvironmentOptions() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return m_count.add(); }
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override;
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override;

  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override;
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override;

 private:
  ~EnvironmentOptions() = default;
  RefCount m_count;
  std::wstring m_arguments;
  std::wstring m_language;
  std::wstring m_target_version;
  bool m_single_sign_on = false;
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> m_schemes;
};

// Options for the vault's environment: the private page scheme registered.
[[nodiscard]] ComPtr<EnvironmentOptions> builtin_page_environment_options();
// Options for the workspace's environment: the defaults, no scheme of ours.
[[nodiscard]] ComPtr<EnvironmentOptions> remote_page_environment_options();

}  // namespace dervalon::shell::webview2

/*
 * Provides the COM objects that carry the settings for creating a WebView2 environment, and two
 * functions that build them. The runtime asks an EnvironmentOptions for its interfaces through
 * QueryInterface, then reads text, flags and scheme registrations through the getters. What a
 * getter allocates or references passes to the caller, while the setters store values of their
 * own, so neither side depends on the other's buffers. The two builders differ only in whether a
 * CustomScheme is registered.
 */
#include "shell/platform/webview2/environment_options.hpp"

#include "shell/pages/permissions.hpp"

namespace dervalon::shell::webview2 {
namespace {

// The caller owns the copy and frees it with CoTaskMemFree, the COM convention for out strings. A
// null copy counts as a failed allocation, so co_task_copy has to return a real buffer for empty
// text too.
HRESULT give_string(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = co_task_copy(text);
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT give_bool(bool value, BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = value ? TRUE : FALSE;
  return S_OK;
}

}  // namespace

HRESULT CustomScheme::get_SchemeName(LPWSTR* name) { return give_string(m_name, name); }
HRESULT CustomScheme::get_TreatAsSecure(BOOL* secure) { return give_bool(m_secure, secure); }
HRESULT CustomScheme::put_TreatAsSecure(BOOL secure) {
  // BOOL is an integer type: 2 or -1 must count as true just as TRUE does, hence the test against
  // FALSE.
  m_secure = secure != FALSE;
  return S_OK;
}
HRESULT CustomScheme::get_HasAuthorityComponent(BOOL* has) { return give_bool(m_authority, has); }
HRESULT CustomScheme::put_HasAuthorityComponent(BOOL has) {
  m_authority = has != FALSE;
  return S_OK;
}

// Both outputs are cleared first and filled only once the whole list is built, so past the null
// check the caller sees either a full array with its count, or 0 and null. An empty list is a
// success without an allocation.
HRESULT CustomScheme::GetAllowedOrigins(UINT32* count, LPWSTR** origins) {
  if (count == nullptr || origins == nullptr) return E_POINTER;
  *count = 0;
  *origins = nullptr;
  if (m_allowed_origins.empty()) return S_OK;
  auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(m_allowed_origins.size() * sizeof(LPWSTR)));
  if (list == nullptr) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < m_allowed_origins.size(); ++i) {
    list[i] = co_task_copy(m_allowed_origins[i]);
    if (list[i] == nullptr) {
      // Nothing reaches the caller on this path, so the copies made so far are freed here: if the
      // third fails (i = 2), strings 0 and 1 go, then the array.
      for (std::size_t j = 0; j < i; ++j) CoTaskMemFree(list[j]);
      CoTaskMemFree(list);
      return E_OUTOFMEMORY;
    }
  }
  *count = static_cast<UINT32>(m_allowed_origins.size());
  *origins = list;
  return S_OK;
}

HRESULT CustomScheme::SetAllowedOrigins(UINT32 count, LPCWSTR* origins) {
  if (count > 0 && origins == nullptr) return E_POINTER;
  // Replaces the old list with copies, so the caller's strings may go afterwards. A count of 0
  // with a null pointer is valid and empties the list.
  m_allowed_origins.assign(origins, origins + count);
  return S_OK;
}

// With two COM bases the object has two interface pointers, and the casts pick the matching one.
// IUnknown must come from the same base on each query, because COM compares IUnknown pointers to
// tell whether two interfaces belong to one object.
HRESULT EnvironmentOptions::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions)) {
    *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
  } else if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions4)) {
    *object = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG EnvironmentOptions::Release() {
  // Kept in a local because m_count is destroyed along with the object.
  const ULONG left = m_count.drop();
  if (left == 0) delete this;
  return left;
}

HRESULT EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* value) {
  return give_string(m_arguments, value);
}
HRESULT EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR value) {
  // A std::wstring can't be made from a null pointer, so null is stored as empty text.
  m_arguments = value != nullptr ? value : L"";
  return S_OK;
}
HRESULT EnvironmentOptions::get_Language(LPWSTR* value) { return give_string(m_language, value); }
HRESULT EnvironmentOptions::put_Language(LPCWSTR value) {
  m_language = value != nullptr ? value : L"";
  return S_OK;
}
HRESULT EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value) {
  return give_string(m_target_version, value);
}
HRESULT EnvironmentOptions::put_TargetCompatibleBrowserVersion(LPCWSTR value) {
  m_target_version = value != nullptr ? value : L"";
  return S_OK;
}
HRESULT EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
  return give_bool(m_single_sign_on, allow);
}
HRESULT EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) {
  m_single_sign_on = allow != FALSE;
  return S_OK;
}

HRESULT EnvironmentOptions::GetCustomSchemeRegistrations(
    UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) {
  if (count == nullptr || registrations == nullptr) return E_POINTER;
  *count = 0;
  *registrations = nullptr;
  if (m_schemes.empty()) return S_OK;
  auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
      CoTaskMemAlloc(m_schemes.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
  if (list == nullptr) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < m_schemes.size(); ++i) {
    list[i] = m_schemes[i].get();
    // The caller releases each pointer it gets; without this extra reference that would use up the
    // one m_schemes holds.
    list[i]->AddRef();
  }
  *count = static_cast<UINT32>(m_schemes.size());
  *registrations = list;
  return S_OK;
}

HRESULT EnvironmentOptions::SetCustomSchemeRegistrations(
    UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) {
  if (count > 0 && registrations == nullptr) return E_POINTER;
  m_schemes.clear();
  // The entries must hold references of their own: builtin_page_environment_options drops its
  // scheme when it returns, and the options go on using it.
  for (UINT32 i = 0; i < count; ++i) m_schemes.emplace_back(registrations[i]);
  return S_OK;
}

ComPtr<EnvironmentOptions> builtin_page_environment_options() {
  // adopt takes over the reference the new object starts with; adding another would keep the
  // object from ever being deleted.
  auto options = ComPtr<EnvironmentOptions>::adopt(new EnvironmentOptions());
  // Secure, with a host part, and loadable by no other origin: only the vault's
  // own pages fetch from it.
  auto scheme = ComPtr<CustomScheme>::adopt(new CustomScheme(widen(pages::page_scheme)));
  // The scheme needs no setter calls: its flags start out true and its origin list empty.
  ICoreWebView2CustomSchemeRegistration* list[] = {scheme.get()};
  options->SetCustomSchemeRegistrations(1, list);
  return options;
}

ComPtr<EnvironmentOptions> remote_page_environment_options() {
  return ComPtr<EnvironmentOptions>::adopt(new EnvironmentOptions());
}

}  // namespace dervalon::shell::webview2

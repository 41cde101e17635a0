// Small helpers for the COM objects of the WebView2 SDK: an owning pointer, the
// reference count and IUnknown of our own objects, and UTF-8 / UTF-16 conversion of the
// strings the SDK hands over (which the receiver frees with CoTaskMemFree).
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <utility>

#include "shell/platform/webview2/sdk.hpp"

namespace dervalon::shell::webview2 {

// Owns one reference to a COM object.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(T* object) : m_object(object) {  // NOLINT(google-explicit-constructor): adds a reference
    if (m_object != nullptr) m_object->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.m_object) {}
  ComPtr(ComPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(m_object, other.m_object);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Takes over a reference the caller already holds.
  [[nodiscard]] static ComPtr adopt(T* object) {
    ComPtr owned;
    owned.m_object = object;
    return owned;
  }

  void reset() {
    if (m_object != nullptr) std::exchange(m_object, nullptr)->Release();
  }
  // For out-parameters: drops what was held and gives the slot to fill.
  [[nodiscard]] T** put() {
    reset();
    return &m_object;
  }
  [[nodiscard]] T* get() const { return m_object; }
  T* operator->() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }

  // The same object under another interface, or nothing.
  template <class U>
  [[nodiscard]] ComPtr<U> query(const IID& iid) const {
    ComPtr<U> other;
    if (m_object == nullptr ||
        FAILED(m_object->QueryInterface(iid, reinterpret_cast<void**>(other.put())))) {
      return {};
    }
    return other;
  }

 private:
  T* m_object = nullptr;
};

// The reference count of an object of our own; the object deletes itself when
// the last reference goes.
class RefCount {
 public:
  ULONG add() { return ++m_count; }
  [[nodiscard]] ULONG drop() { return --m_count; }

 private:
  std::atomic<ULONG> m_count{1};
};

// The IUnknown part of an object of our own that implements the one interface
// `Interface`, named by `interface_id`: it answers for IUnknown and that
// interface, and deletes the `Object` it is part of with its last reference
// (`Object` makes this class its friend when its destructor is private).
template <class Object, class Interface, const IID& interface_id>
class SingleInterface : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) final {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, interface_id)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() final { return m_count.add(); }
  ULONG STDMETHODCALLTYPE Release() final {
    const ULONG left = m_count.drop();
    if (left == 0) delete static_cast<Object*>(this);
    return left;
  }

 protected:
  SingleInterface() = default;
  ~SingleInterface() = default;

 private:
  RefCount m_count;
};

// UTF-16 from UTF-8; invalid sequences become U+FFFD.
[[nodiscard]] std::wstring widen(std::string_view text);
// UTF-8 from UTF-16; unpaired surrogates become U+FFFD.
[[nodiscard]] std::string narrow(std::wstring_view text);

// Takes a string the SDK allocated: returns it as UTF-8 and frees it.
[[nodiscard]] std::string take_string(LPWSTR text);

// A copy of `text` allocated with CoTaskMemAlloc, as the SDK's getters hand out
// strings; nullptr when memory runs out.
[[nodiscard]] LPWSTR co_task_copy(std::wstring_view text);

}  // namespace dervalon::shell::webview2

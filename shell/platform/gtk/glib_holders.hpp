// Owning holders for GLib's reference-counted and heap values, in the manner of
// g_autoptr: each releases what it holds when it goes out of scope, so that no
// path through a function forgets an unref or frees twice.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>

namespace dervalon::shell::gtk {

// Calls `release` on a held pointer that is not null.
template <auto release>
struct Releaser {
  template <typename T>
  void operator()(T* value) const noexcept {
    if (value != nullptr) release(value);
  }
};

// An owned reference to a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, Releaser<g_object_unref>>;

// A string (or other block) GLib allocated and the caller frees with g_free.
using GCharPtr = std::unique_ptr<gchar, Releaser<g_free>>;

using GVariantPtr = std::unique_ptr<GVariant, Releaser<g_variant_unref>>;
using GBytesPtr = std::unique_ptr<GBytes, Releaser<g_bytes_unref>>;

// A GError filled in through out() by a GLib call, freed with the holder.
class GErrorHolder {
 public:
  GErrorHolder() = default;
  GErrorHolder(const GErrorHolder&) = delete;
  GErrorHolder& operator=(const GErrorHolder&) = delete;
  ~GErrorHolder() { reset(); }

  // The place a GLib call writes its error to; any earlier error is freed first,
  // as GLib wants an empty place.
  [[nodiscard]] GError** out() {
    reset();
    return &m_error;
  }
  [[nodiscard]] explicit operator bool() const { return m_error != nullptr; }
  [[nodiscard]] GError* get() const { return m_error; }
  // The error's message, or `fallback` when no error was set.
  [[nodiscard]] std::string message(const std::string& fallback = {}) const {
    return m_error != nullptr ? std::string(m_error->message) : fallback;
  }
  void reset() {
    if (m_error != nullptr) g_error_free(m_error);
    m_error = nullptr;
  }

 private:
  GError* m_error = nullptr;
};

// Connects `handler` to `signal` of `instance` with `data` as its user data. The
// signal's closure owns `data`: it is deleted when the handler is disconnected or
// the instance finalized, however the instance ends.
template <typename Data>
gulong connect_owning(gpointer instance, const char* signal, GCallback handler,
                      std::unique_ptr<Data> data) {
  return g_signal_connect_data(
      instance, signal, handler, data.release(),
      [](gpointer owned, GClosure* /*closure*/) { delete static_cast<Data*>(owned); },
      GConnectFlags{});
}

}  // namespace dervalon::shell::gtk

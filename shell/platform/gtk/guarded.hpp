// Every C callback (GTK signal, script message, scheme request, D-Bus method)
// runs its body through guarded(), so that an exception never crosses into
// GLib's C code: it is written to standard error instead.
#pragma once

#include <exception>
#include <string>

#include "base/log.hpp"

namespace dervalon::shell::gtk {

template <typename Body>
void guarded(const char* where, Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& error) {
    base::log_warning(std::string(where) + ": " + error.what());
  } catch (...) {
    base::log_warning(std::string(where) + ": unknown error");
  }
}

}  // namespace dervalon::shell::gtk

// Every C callback (GTK signal, script message, scheme request, D-Bus method)
// runs its body through guarded(), so that an exception never crosses into
// GLib's C code: it is written to standard error instead.
#pragma once

#include <exception>
#include <iostream>

namespace dervalon::shell::gtk {

template <typename Body>
void guarded(const char* where, Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& error) {
    std::cerr << "dervalon: " << where << ": " << error.what() << std::endl;
  } catch (...) {
    std::cerr << "dervalon: " << where << ": unknown error" << std::endl;
  }
}

}  // namespace dervalon::shell::gtk

// dervalon: the desktop program.
#include <iostream>
#include <string_view>

#include "dervalon/identity.hpp"
#include "shell/app.hpp"

int main(int argc, char** argv) {
  // The version is answered before anything else: no display, no single-instance handoff.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "dervalon (" << dervalon::identity::product_name << ") "
              << dervalon::identity::version << "\nCopyright (C) " << dervalon::identity::vendor
              << ". All rights reserved.\n";
    return 0;
  }
  return dervalon::shell::run_app(argc, argv);
}

// Prints the workspace view's print guard, for print_guard_test.mjs.
#include <iostream>

#include "shell/platform/webview2/relay_script.hpp"

int main() {
  std::cout << dervalon::shell::webview2::print_guard_script();
  return 0;
}

// Prints the WebView2 relay script for the key given as the only argument, for
// relay_script_test.mjs.
#include <iostream>

#include "shell/platform/webview2/relay_script.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: print_relay_script KEY\n";
    return 2;
  }
  std::cout << dervalon::shell::webview2::bridge_relay_script(argv[1]);
  return 0;
}

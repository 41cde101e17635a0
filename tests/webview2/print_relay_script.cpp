// Prints the WebView2 relay script for the key given as the only argument, for
// relay_script_test.mjs; with --print-guard, the workspace's print guard.
#include <iostream>
#include <string_view>

#include "shell/platform/webview2/relay_script.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: print_relay_script KEY\n";
    return 2;
  }
  const std::string_view argument = argv[1];
  std::cout << (argument == "--print-guard"
                    ? dervalon::shell::webview2::print_guard_script()
                    : dervalon::shell::webview2::bridge_relay_script(argument));
  return 0;
}

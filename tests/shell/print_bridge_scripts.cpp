// Prints a script of the vault page's bridge, for bridge_relay_test.mjs:
//   print_bridge_scripts webview2 KEY      the vault view's script on WebView2
//   print_bridge_scripts webkit-page KEY   the page world's script on WebKitGTK
//   print_bridge_scripts webkit-world KEY  the bridge world's script on WebKitGTK
//   print_bridge_scripts max-message-bytes the largest message the host takes
#include <iostream>
#include <string_view>

#include "shell/page_bridge.hpp"
#include "shell/platform/gtk/relay_script.hpp"
#include "shell/platform/webview2/relay_script.hpp"

int main(int argc, char** argv) {
  namespace shell = dervalon::shell;
  const std::string_view what = argc > 1 ? argv[1] : "";
  if (argc == 2 && what == "max-message-bytes") {
    std::cout << shell::max_page_message_bytes;
    return 0;
  }
  if (argc == 3) {
    const std::string_view key = argv[2];
    if (what == "webview2") {
      std::cout << shell::webview2::bridge_relay_script(key);
      return 0;
    }
    if (what == "webkit-page") {
      std::cout << shell::gtk::bridge_page_script(key.size());
      return 0;
    }
    if (what == "webkit-world") {
      std::cout << shell::gtk::bridge_world_script(key);
      return 0;
    }
  }
  std::cerr << "usage: print_bridge_scripts webview2|webkit-page|webkit-world KEY\n"
               "       print_bridge_scripts max-message-bytes\n";
  return 2;
}

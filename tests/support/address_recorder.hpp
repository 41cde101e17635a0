// A default handler of the test's own for http, https, mailto and tel addresses:
// a desktop entry and mimeapps.list under a private XDG home whose program appends
// each address it is given to a file, so that a test sees what the program handed
// to the system instead of a browser opening.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dervalon::test {

inline std::filesystem::path recorded_addresses_file(const std::filesystem::path& root) {
  return root / "opened-addresses";
}

// `root` is both XDG_DATA_HOME and XDG_CONFIG_HOME.
inline void install_address_recorder(const std::filesystem::path& root) {
  const auto program = root / "record-address";
  {
    std::ofstream out(program);
    out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << recorded_addresses_file(root).string()
        << "'\n";
  }
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(root / "applications");
  std::ofstream entry(root / "applications" / "test-address-handler.desktop");
  entry << "[Desktop Entry]\nType=Application\nName=Test address handler\nExec=" << program.string()
        << " %u\nNoDisplay=true\nMimeType=";
  std::ofstream defaults(root / "mimeapps.list");
  defaults << "[Default Applications]\n";
  for (const char* scheme : {"http", "https", "mailto", "tel"}) {
    entry << "x-scheme-handler/" << scheme << ";";
    defaults << "x-scheme-handler/" << scheme << "=test-address-handler.desktop\n";
  }
  entry << "\n";
}

// The addresses recorded so far, in order.
inline std::vector<std::string> recorded_addresses(const std::filesystem::path& root) {
  std::ifstream in(recorded_addresses_file(root));
  std::vector<std::string> opened;
  for (std::string line; std::getline(in, line);) opened.push_back(line);
  return opened;
}

}  // namespace dervalon::test

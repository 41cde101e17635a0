// The environment of a desktop program launched by a test: its home and every XDG
// folder under `root`, nothing else of the caller's session but the display.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace dervalon::test {

// The system search paths keep their standard values: WebKit needs the installed
// GSettings schemas from them.
inline std::map<std::string, std::string> private_desktop_environment(
    const std::filesystem::path& root) {
  std::map<std::string, std::string> env = {
      {"HOME", (root / "home").string()},
      {"XDG_CONFIG_HOME", (root / "config").string()},
      {"XDG_DATA_HOME", (root / "data").string()},
      {"XDG_CACHE_HOME", (root / "cache").string()},
      {"XDG_STATE_HOME", (root / "state").string()},
      {"XDG_RUNTIME_DIR", (root / "runtime").string()},
      {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"},
      {"XDG_CONFIG_DIRS", "/etc/xdg"},
      {"LANG", "C.UTF-8"},
  };
  for (const char* name : {"PATH", "DISPLAY", "XAUTHORITY"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  return env;
}

}  // namespace dervalon::test

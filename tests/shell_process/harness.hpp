// What the process tests of the real `dervalon` program need: a private home with its
// XDG folders, the shared loopback HTTP server and a wait on what it was asked for, launches
// of the program that can be waited for with a time-out, the X tools (xdotool, xprop)
// and a direct X connection for what the tools cannot do without a window manager.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/desktop_environment.hpp"
#include "support/process.hpp"
#include "support/routed_server.hpp"

extern char** environ;

namespace dervalon::test::desktop {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long any single wait in these tests may take before it counts as failed. Generous:
// WebKit's first start under a loaded virtual display can take several seconds.
inline constexpr auto patience = 60s;

// Polls `condition` until it holds or `limit` has passed; returns its last value.
inline bool eventually(const std::function<bool()>& condition, Clock::duration limit = patience) {
  const auto deadline = Clock::now() + limit;
  while (true) {
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(25ms);
  }
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A private home: HOME and the per-user XDG folders in a fresh temporary folder, the
// runtime folder with mode 0700 as the XDG rules require. Removed afterwards.
class PrivateHome {
 public:
  PrivateHome() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "dervalon-process-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    for (const char* name : {"home", "config", "data", "cache", "state", "runtime", "launches"}) {
      std::filesystem::create_directory(m_root / name);
    }
    std::filesystem::permissions(m_root / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;
  ~PrivateHome() {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

  // The whole environment of a launch: only these variables, so nothing of the
  // caller's session (another DERVALON_WEB_URL, another runtime folder) leaks in.
  // The system search paths keep their standard values: WebKit needs the installed
  // GSettings schemas from them.
  [[nodiscard]] std::map<std::string, std::string> environment(
      std::optional<std::string> web_url) const {
    auto env = dervalon::test::private_desktop_environment(m_root);
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      env["DBUS_SESSION_BUS_ADDRESS"] = bus;
    }
    if (web_url) env["DERVALON_WEB_URL"] = *web_url;
    return env;
  }

  // Makes a recording program of the test's own the default handler for http,
  // https, mailto and tel addresses, as a desktop entry and mimeapps.list in this
  // home. Each address handed to it is appended as a line to opened_addresses().
  void install_address_handler() {
    const auto program = m_root / "record-address";
    {
      std::ofstream out(program);
      out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_file().string() << "'\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(m_root / "data" / "applications");
    std::ofstream entry(m_root / "data" / "applications" / "test-address-handler.desktop");
    entry << "[Desktop Entry]\nType=Application\nName=Test address handler\nExec="
          << program.string() << " %u\nNoDisplay=true\nMimeType=";
    std::ofstream defaults(m_root / "config" / "mimeapps.list");
    defaults << "[Default Applications]\n";
    for (const char* scheme : {"http", "https", "mailto", "tel"}) {
      entry << "x-scheme-handler/" << scheme << ";";
      defaults << "x-scheme-handler/" << scheme << "=test-address-handler.desktop\n";
    }
    entry << "\n";
  }

  // The addresses the handler of install_address_handler() was given, in order.
  [[nodiscard]] std::vector<std::string> opened_addresses() const {
    std::istringstream lines(read_text(opened_file()));
    std::vector<std::string> opened;
    for (std::string line; std::getline(lines, line);) opened.push_back(line);
    return opened;
  }

  // A folder of this home: "home", "data", "cache", "config", …
  [[nodiscard]] std::filesystem::path folder(const std::string& name) const {
    return m_root / name;
  }

  // A fresh folder for one launch's output files.
  [[nodiscard]] std::filesystem::path launch_folder() {
    auto folder = m_root / "launches" / std::to_string(m_launches++);
    std::filesystem::create_directory(folder);
    return folder;
  }

 private:
  [[nodiscard]] std::filesystem::path opened_file() const { return m_root / "opened-addresses"; }

  std::filesystem::path m_root;
  int m_launches = 0;
};

using Ended = ProcessResult;

// One launch of a program as a child process with exactly the given environment and
// arguments, in `folder`, where its standard output and error go. A launch still
// running when the object goes is killed by its pid.
class Launch : public Process {
 public:
  Launch(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
         const std::filesystem::path& folder)
      : Process(argv, env, "", folder) {}

  // Waits up to `limit` for the process to end; nothing when it is still running.
  [[nodiscard]] std::optional<Ended> wait_for(Clock::duration limit = patience) {
    if (!eventually([this] { return !running(); }, limit)) return std::nullopt;
    return ended();
  }
};

using test::RoutedServer;

// Waits until `server` was asked for exactly `target` ("/path?query") at least `times` times.
[[nodiscard]] inline bool requested(const RoutedServer& server, const std::string& target,
                                    int times = 1) {
  return eventually([&] { return server.count_target(target) >= times; });
}

struct ToolResult {
  int exit_code = -1;
  std::string out;
};

// Runs a tool found on PATH with this process's environment (DISPLAY among it) and
// returns its exit status and standard output; its standard error is discarded.
inline ToolResult run_tool(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  ToolResult result;
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    throw std::runtime_error("cannot run " + argv[0]);
  }
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    result.out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

using WindowId = unsigned long;

// The mapped (viewable) top-level windows whose title is exactly `title`, optionally only
// those of process `pid`, as xdotool finds them.
inline std::vector<WindowId> visible_windows(const std::string& title,
                                             std::optional<pid_t> pid = std::nullopt) {
  std::vector<std::string> argv = {"xdotool", "search", "--onlyvisible"};
  if (pid) {
    argv.push_back("--pid");
    argv.push_back(std::to_string(*pid));
  }
  argv.push_back("--name");
  argv.push_back("^" + title + "$");
  std::istringstream lines(run_tool(argv).out);
  std::vector<WindowId> found;
  WindowId id = 0;
  while (lines >> id) found.push_back(id);
  return found;
}

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

inline void PrintTo(const Size& size, std::ostream* os) {
  *os << size.width << " x " << size.height;
}

// The window's size as xdotool reports it: without a window manager the top-level X
// window is the client area itself, undecorated.
inline Size window_size(WindowId window) {
  std::istringstream lines(
      run_tool({"xdotool", "getwindowgeometry", "--shell", std::to_string(window)}).out);
  Size size;
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with("WIDTH=")) size.width = std::stoi(line.substr(6));
    if (line.starts_with("HEIGHT=")) size.height = std::stoi(line.substr(7));
  }
  return size;
}

// What xprop prints for the given properties of a window.
inline std::string window_properties(WindowId window, const std::vector<std::string>& names) {
  std::vector<std::string> argv = {"xprop", "-id", std::to_string(window)};
  argv.insert(argv.end(), names.begin(), names.end());
  return run_tool(argv).out;
}

// A connection of the test's own to the X server, for what needs no window manager but
// no tool offers: the close request a window manager sends when the user closes a
// window, a window of the test's own, the stacking order, the focus, and a record of
// every top-level window mapped while it watches.
class XSession {
 public:
  XSession() {
    ::XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows vanish under us
    m_display = ::XOpenDisplay(nullptr);
    if (m_display == nullptr) throw std::runtime_error("cannot open the X display");
    m_root = DefaultRootWindow(m_display);
  }
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;
  ~XSession() { ::XCloseDisplay(m_display); }

  // Sends `window` the WM_DELETE_WINDOW message of the ICCCM, as a window manager does
  // when the user clicks the close button. (`xdotool windowclose` destroys the X window
  // behind the program's back instead, which GTK reports as an X error.)
  void request_close(WindowId window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = ::XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] =
        static_cast<long>(::XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    ::XSendEvent(m_display, window, False, NoEventMask, &event);
    ::XSync(m_display, False);
  }

  // Maps a window of the test's own over the whole screen, raises it and gives it the
  // keyboard focus, so that another window must be raised and focused again to be seen.
  WindowId cover_screen() {
    const int screen = DefaultScreen(m_display);
    const WindowId window = ::XCreateSimpleWindow(
        m_display, m_root, 0, 0, static_cast<unsigned>(DisplayWidth(m_display, screen)),
        static_cast<unsigned>(DisplayHeight(m_display, screen)), 0, 0, 0);
    ::XStoreName(m_display, window, "cover");
    ::XMapRaised(m_display, window);
    ::XSync(m_display, False);
    eventually([&] { return is_viewable(window); });
    ::XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    ::XSync(m_display, False);
    return window;
  }

  [[nodiscard]] bool is_viewable(WindowId window) {
    XWindowAttributes attributes{};
    if (::XGetWindowAttributes(m_display, window, &attributes) == 0) return false;
    return attributes.map_state == IsViewable;
  }

  // The top-most viewable top-level window that is larger than 1 x 1 pixel (GTK keeps
  // a mapped 1 x 1 helper window of its own).
  [[nodiscard]] WindowId topmost() {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    WindowId top = 0;
    if (::XQueryTree(m_display, m_root, &root, &parent, &children, &count) != 0) {
      for (unsigned i = 0; i < count; ++i) {  // bottom to top
        XWindowAttributes attributes{};
        if (::XGetWindowAttributes(m_display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable && attributes.width > 1 && attributes.height > 1) {
          top = children[i];
        }
      }
      if (children != nullptr) ::XFree(children);
    }
    return top;
  }

  [[nodiscard]] WindowId focused() {
    Window window = 0;
    int revert = 0;
    ::XGetInputFocus(m_display, &window, &revert);
    return window;
  }

 private:
  Display* m_display = nullptr;
  Window m_root = 0;
};

// Records every top-level window that any client shows from its construction on, on a
// connection of its own that listens to the root window's structure events. A window
// counts as shown when it is mapped larger than 1 x 1 pixel and at least partly on the
// screen: GTK maps 1 x 1 helper windows of its own (off screen, or too small to see).
class MapWatcher {
 public:
  MapWatcher() {
    m_display = ::XOpenDisplay(nullptr);
    if (m_display == nullptr) throw std::runtime_error("cannot open the X display");
    const int screen = DefaultScreen(m_display);
    m_screen = {DisplayWidth(m_display, screen), DisplayHeight(m_display, screen)};
    ::XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
    ::XSync(m_display, False);
  }
  MapWatcher(const MapWatcher&) = delete;
  MapWatcher& operator=(const MapWatcher&) = delete;
  ~MapWatcher() { ::XCloseDisplay(m_display); }

  // The windows shown so far, in order.
  [[nodiscard]] std::vector<WindowId> shown() {
    ::XSync(m_display, False);
    while (::XPending(m_display) > 0) {
      XEvent event{};
      ::XNextEvent(m_display, &event);
      if (event.type == CreateNotify) {
        const auto& created = event.xcreatewindow;
        m_places[created.window] = {created.x, created.y, created.width, created.height};
      } else if (event.type == ConfigureNotify) {
        const auto& moved = event.xconfigure;
        m_places[moved.window] = {moved.x, moved.y, moved.width, moved.height};
      } else if (event.type == MapNotify) {
        const auto found = m_places.find(event.xmap.window);
        if (found == m_places.end() || visible(found->second)) m_shown.push_back(event.xmap.window);
      }
    }
    return m_shown;
  }

 private:
  struct Place {
    int x, y, width, height;
  };

  [[nodiscard]] bool visible(const Place& place) const {
    return place.width > 1 && place.height > 1 && place.x + place.width > 0 &&
           place.y + place.height > 0 && place.x < m_screen.width && place.y < m_screen.height;
  }

  Display* m_display = nullptr;
  Size m_screen;
  std::map<WindowId, Place> m_places;
  std::vector<WindowId> m_shown;
};

}  // namespace dervalon::test::desktop

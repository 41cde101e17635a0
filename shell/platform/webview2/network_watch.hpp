// Tells the workspace view when the system's network comes back, so that its
// error page tries again at once instead of at its next timed retry. The
// Network List Manager reports connectivity changes to a sink on the thread that
// started the watch (the UI thread, a COM single-threaded apartment). Where the
// system has no such service, or it refuses the sink, the watch does not start
// and the timed retries are all there is.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/platform/webview2/sdk.hpp"
// After sdk.hpp, which brings windows.h.
#include <netlistmgr.h>

namespace dervalon::shell::webview2 {

// Whether a reported connectivity reaches beyond the local network.
[[nodiscard]] bool reaches_internet(NLM_CONNECTIVITY connectivity);

// The moment the network comes back: true once for each change from no
// internet to internet, and for a first report of the internet.
class NetworkReturn {
 public:
  [[nodiscard]] bool came_back(NLM_CONNECTIVITY connectivity);

 private:
  std::optional<bool> m_connected;
};

class NetworkWatch {
 public:
  // Calls `returned` on this thread each time the network comes back, until the
  // watch is destroyed.
  [[nodiscard]] static std::expected<std::unique_ptr<NetworkWatch>, std::string> start(
      std::function<void()> returned);
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

  struct Parts;

 private:
  explicit NetworkWatch(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> m_parts;
};

// The sink the Network List Manager calls; exposed so that its reports can be
// driven in tests.
[[nodiscard]] INetworkListManagerEvents* make_network_sink(std::function<void()> returned);

}  // namespace dervalon::shell::webview2

/*
 * Listens for connectivity reports from the system's Network List Manager and calls back when the
 * internet returns. NetworkWatch::start creates the manager, finds its event connection point and
 * registers a NetworkSink there; the sink passes each report to a NetworkReturn, which remembers
 * the last state and picks out the changes worth a call. Destroying the watch ends the
 * registration.
 */
#include "shell/platform/webview2/network_watch.hpp"

#include <ocidl.h>

#include <utility>

#include "shell/platform/webview2/com.hpp"

namespace dervalon::shell::webview2 {
namespace {

// The identifiers from the system's headers, defined here: mingw-w64's uuid
// library does not carry them.
constexpr CLSID network_list_manager_id = {
    0xdcb00c01, 0x570f, 0x4a9b, {0x8d, 0x69, 0x19, 0x9f, 0xdb, 0xa5, 0x72, 0x3b}};
constexpr IID network_list_manager_iid = {
    0xdcb00000, 0x570f, 0x4a9b, {0x8d, 0x69, 0x19, 0x9f, 0xdb, 0xa5, 0x72, 0x3b}};
constexpr IID network_events_iid = {
    0xdcb00001, 0x570f, 0x4a9b, {0x8d, 0x69, 0x19, 0x9f, 0xdb, 0xa5, 0x72, 0x3b}};

std::string failure(const char* what, HRESULT result) {
  char code[11];
  snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return std::string(what) + " (" + code + ")";
}

class NetworkSink final
    : public SingleInterface<NetworkSink, INetworkListManagerEvents, network_events_iid> {
 public:
  explicit NetworkSink(std::function<void()> returned) : m_returned(std::move(returned)) {}

  HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY connectivity) override {
    // came_back runs first because it also records the state; testing m_returned first would skip
    // that for an empty callback.
    if (m_return.came_back(connectivity) && m_returned) m_returned();
    return S_OK;
  }

 private:
  friend class SingleInterface<NetworkSink, INetworkListManagerEvents, network_events_iid>;
  ~NetworkSink() = default;

  NetworkReturn m_return;
  std::function<void()> m_returned;
};

}  // namespace

bool reaches_internet(NLM_CONNECTIVITY connectivity) {
  // Either protocol is enough. Flags for a local network or subnet alone give 0, so they count as
  // offline.
  return (connectivity & (NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_INTERNET)) != 0;
}

bool NetworkReturn::came_back(NLM_CONNECTIVITY connectivity) {
  const bool now = reaches_internet(connectivity);
  // Before the first report nothing is known: the program may have started
  // offline, so a first report of the internet counts as its return (a retry
  // then, when none is waiting, does nothing).
  const bool before = m_connected.value_or(false);
  // Stored on each report, offline ones included, so the next is compared with the latest state.
  // Reports of internet, internet, none, internet answer true, false, false, true.
  m_connected = now;
  return now && !before;
}

// The caller receives the sink's first reference and must adopt or release it.
INetworkListManagerEvents* make_network_sink(std::function<void()> returned) {
  return new NetworkSink(std::move(returned));
}

struct NetworkWatch::Parts {
  ComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
};

NetworkWatch::NetworkWatch(std::unique_ptr<Parts> parts) : m_parts(std::move(parts)) {}

NetworkWatch::~NetworkWatch() {
  // The cookie is what Advise gave for this registration. Without this call the connection point
  // would keep the sink and go on calling it.
  if (m_parts->point) m_parts->point->Unadvise(m_parts->cookie);
}

std::expected<std::unique_ptr<NetworkWatch>, std::string> NetworkWatch::start(
    std::function<void()> returned) {
  ComPtr<IUnknown> manager;
  HRESULT result =
      CoCreateInstance(network_list_manager_id, nullptr, CLSCTX_ALL, network_list_manager_iid,
                       reinterpret_cast<void**>(manager.put()));
  if (FAILED(result)) return std::unexpected(failure("no network list manager", result));
  const auto container = manager.query<IConnectionPointContainer>(IID_IConnectionPointContainer);
  if (!container) return std::unexpected("the network list manager has no events");
  auto parts = std::make_unique<Parts>();
  result = container->FindConnectionPoint(network_events_iid, parts->point.put());
  if (FAILED(result)) return std::unexpected(failure("no network events", result));
  const auto sink =
      ComPtr<INetworkListManagerEvents>::adopt(make_network_sink(std::move(returned)));
  // The connection point takes its own reference to the sink, which therefore outlives the local
  // pointer. The cookie is valid only if this succeeds, and only then is a NetworkWatch built.
  result = parts->point->Advise(sink.get(), &parts->cookie);
  if (FAILED(result)) {
    parts->point.reset();
    return std::unexpected(failure("network events refused", result));
  }
  return std::unique_ptr<NetworkWatch>(new NetworkWatch(std::move(parts)));
}

}  // namespace dervalon::shell::webview2

// The retry when the network comes back: which reports count as "back", and the
// sink the system's network events arrive at.
#include "shell/platform/webview2/network_watch.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <vector>

#include "shell/platform/webview2/com.hpp"

namespace dervalon::shell::webview2 {
namespace {

constexpr auto none = NLM_CONNECTIVITY_DISCONNECTED;
constexpr auto local = static_cast<NLM_CONNECTIVITY>(NLM_CONNECTIVITY_IPV4_LOCALNETWORK |
                                                     NLM_CONNECTIVITY_IPV6_NOTRAFFIC);
constexpr auto internet4 = static_cast<NLM_CONNECTIVITY>(NLM_CONNECTIVITY_IPV4_INTERNET |
                                                         NLM_CONNECTIVITY_IPV6_LOCALNETWORK);
constexpr auto internet6 = NLM_CONNECTIVITY_IPV6_INTERNET;

TEST(WebView2NetworkWatch, OnlyAChangeFromNoInternetToInternetCounts) {
  struct Case {
    std::vector<NLM_CONNECTIVITY> reports;
    std::vector<bool> back;
  };
  for (const auto& c : {
           // The system reports changes only: a first report of the internet may
           // end an outage that began before the watch.
           Case{{internet4, internet4}, {true, false}},
           Case{{none, internet4, internet4}, {false, true, false}},
           // A local network without the internet is no way to the workspace.
           Case{{none, local, internet6, none, internet4}, {false, false, true, false, true}},
           Case{{local, none, local}, {false, false, false}},
       }) {
    NetworkReturn watch;
    std::vector<bool> back;
    for (const auto report : c.reports) back.push_back(watch.came_back(report));
    EXPECT_EQ(back, c.back);
  }
}

TEST(WebView2NetworkWatch, TheSinkCallsBackWhenTheNetworkReturnsAndFreesItself) {
  int returned = 0;
  auto sink = ComPtr<INetworkListManagerEvents>::adopt(make_network_sink([&] { ++returned; }));
  EXPECT_EQ(sink->ConnectivityChanged(none), S_OK);
  EXPECT_EQ(sink->ConnectivityChanged(internet4), S_OK);
  EXPECT_EQ(sink->ConnectivityChanged(internet6), S_OK);
  EXPECT_EQ(returned, 1);
  ComPtr<IUnknown> other;
  EXPECT_EQ(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(other.put())),
            E_NOINTERFACE);
}

// On the system the tests run on (Wine has no Network List Manager events) the
// watch either starts and stops cleanly, or fails with a text saying what is
// missing, and nothing is called.
TEST(WebView2NetworkWatch, StartsOnTheUiThreadOrFailsSoftly) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  int returned = 0;
  {
    auto watch = NetworkWatch::start([&] { ++returned; });
    if (!watch) {
      EXPECT_FALSE(watch.error().empty());
      std::cout << "network watch not started: " << watch.error() << "\n";
    }
  }
  EXPECT_EQ(returned, 0);
  CoUninitialize();
}

}  // namespace
}  // namespace dervalon::shell::webview2

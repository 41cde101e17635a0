// The guard between real processes: this test process and launches of the helper
// program, all sharing one temporary runtime folder.
#include <fcntl.h>
#include <glib.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "launch.hpp"
#include "shell/platform/linux/single_instance_guard.hpp"
#include "support/temp_dirs.hpp"

namespace dervalon::shell {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr const char* identifier = "app.test.single";
// A generous bound for anything the tests wait for; reaching it is a failure.
constexpr auto patience = 30s;

struct Received {
  std::vector<std::string> args;
  std::string cwd;
};

// A file descriptor closed on scope exit.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  [[nodiscard]] int get() const { return m_fd; }
  void reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd;
};

sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

// A raw client of the guard's socket, as a misbehaving peer would be.
int connect_raw(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = address_of(path);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "cannot connect to " << path << ": " << std::strerror(errno);
  }
  return fd;
}

// What the peer end of `fd` has done so far, without blocking.
enum class PeerState { open, closed, acknowledged };
PeerState peer_state(int fd) {
  char byte = 0;
  const ssize_t count = ::recv(fd, &byte, 1, MSG_DONTWAIT);
  if (count == 1) return PeerState::acknowledged;
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return PeerState::open;
  return PeerState::closed;
}

class GuardTest : public ::testing::Test {
 protected:
  [[nodiscard]] std::filesystem::path run_dir() const { return *m_dirs.runtime_dir(); }
  [[nodiscard]] std::filesystem::path lock_path() const {
    return run_dir() / instance_lock_name(identifier);
  }
  [[nodiscard]] std::filesystem::path socket_path() const {
    return run_dir() / instance_socket_name(identifier);
  }

  std::expected<SingleInstanceGuard, std::string> acquire(const GuardOptions& options = {}) {
    const std::vector<std::string> argv = {"in-process"};
    return SingleInstanceGuard::acquire(m_dirs, identifier, argv, options);
  }

  // Starts a launch of the helper in `cwd` (default: the temporary root).
  std::unique_ptr<test::Launch> launch(const std::vector<std::string>& args,
                                       std::filesystem::path cwd = {}, const char* mode = "") {
    if (cwd.empty()) cwd = m_dirs.root();
    const auto out = m_dirs.root() / ("launch-" + std::to_string(m_launches++));
    return std::make_unique<test::Launch>(args,
                                          std::map<std::string, std::string>{
                                              {"DERVALON_SI_RUNTIME", run_dir().string()},
                                              {"DERVALON_SI_IDENTIFIER", identifier},
                                              {"DERVALON_SI_MODE", mode},
                                          },
                                          cwd, out);
  }

  // Runs the default main context until `done` holds or the patience runs out.
  static bool pump_until(const std::function<bool()>& done) {
    const guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    bool finished = done();
    while (!finished && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, TRUE);
      finished = done();
    }
    g_source_remove(tick);
    return finished;
  }

  // Sends `bytes` on `fd` while the main context runs, so that a payload larger than
  // the socket buffer cannot stall this single-threaded test. False when the peer
  // hung up first.
  static bool send_pumping(int fd, std::string_view bytes) {
    std::size_t sent = 0;
    bool failed = false;
    pump_until([&] {
      while (sent < bytes.size()) {
        const ssize_t count =
            ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (count < 0) {
          failed = errno != EAGAIN && errno != EWOULDBLOCK;
          return failed;
        }
        sent += static_cast<std::size_t>(count);
      }
      return true;
    });
    return !failed && sent == bytes.size();
  }

  test::TempDirs m_dirs;
  int m_launches = 0;
};

TEST_F(GuardTest, FirstLaunchIsPrimaryAndLeavesOnlyTheLockFileBehind) {
  {
    auto guard = acquire();
    ASSERT_TRUE(guard) << guard.error();
    EXPECT_EQ(guard->role(), GuardRole::primary);
    struct stat info {};
    ASSERT_EQ(::lstat(socket_path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(lock_path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));

    // The lock is held on another open file description.
    Fd other(::open(lock_path().c_str(), O_RDWR | O_CLOEXEC));
    EXPECT_NE(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
  }
  EXPECT_TRUE(std::filesystem::exists(lock_path()));
  EXPECT_FALSE(std::filesystem::exists(socket_path()));
  Fd other(::open(lock_path().c_str(), O_RDWR | O_CLOEXEC));
  EXPECT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
}

TEST_F(GuardTest, FailsWhenTheRuntimeFolderIsUnknown) {
  class NoDirs final : public vault::AppDirs {
   public:
    std::expected<std::filesystem::path, std::string> data_dir() const override {
      return std::unexpected(std::string("unknown path"));
    }
    std::expected<std::filesystem::path, std::string> runtime_dir() const override {
      return std::unexpected(std::string("folder not safe"));
    }
  };
  const std::vector<std::string> argv = {"prog"};
  const auto guard = SingleInstanceGuard::acquire(NoDirs{}, identifier, argv);
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error(), "folder not safe");
}

struct HandoffCase {
  const char* name;
  std::string cwd_name;  // folder under the temporary root the launch runs in
  std::vector<std::string> extra_args;
  std::vector<std::string> expected_extra_args;
  bool expect_cwd;  // false: the cwd arrives empty
};

TEST_F(GuardTest, SecondLaunchHandsOverAndEndsAfterTheHandler) {
  const std::vector<HandoffCase> cases = {
      {"no extra arguments", "work", {}, {}, true},
      {"extra arguments", "work", {"--open", "file name.txt"}, {"--open", "file name.txt"}, true},
      {"argument with a bar split apart", "work", {"a|b"}, {"a", "b"}, true},
      {"working folder not UTF-8 arrives empty", "w\xFF", {"x"}, {"x"}, false},
  };
  auto guard = acquire();
  ASSERT_TRUE(guard) << guard.error();
  ASSERT_EQ(guard->role(), GuardRole::primary);

  std::vector<Received> received;
  const test::Launch* current = nullptr;
  bool child_waited_for_handler = true;
  guard->listen([&](std::vector<std::string> args, std::string cwd) {
    received.push_back({std::move(args), std::move(cwd)});
    // The launch must still be waiting: it may end only after this handler returned.
    // Watching it for a while gives an early acknowledgement the chance to show.
    for (int i = 0; i < 20; ++i) {
      if (current != nullptr && current->has_exited()) child_waited_for_handler = false;
      std::this_thread::sleep_for(10ms);
    }
  });

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cwd = m_dirs.root() / c.cwd_name;
    std::filesystem::create_directories(cwd);
    received.clear();
    child_waited_for_handler = true;
    auto child = launch(c.extra_args, cwd);
    current = child.get();
    ASSERT_TRUE(pump_until([&] { return !received.empty(); }));
    EXPECT_TRUE(child_waited_for_handler);
    EXPECT_EQ(child->wait(), 0);
    current = nullptr;
    EXPECT_EQ(child->output(), "handed_over acknowledged\n");
    ASSERT_EQ(received.size(), 1u);
    std::vector<std::string> expected_args = {child->argv().front()};
    expected_args.insert(expected_args.end(), c.expected_extra_args.begin(),
                         c.expected_extra_args.end());
    EXPECT_EQ(received[0].args, expected_args);
    EXPECT_EQ(received[0].cwd, c.expect_cwd ? std::filesystem::canonical(cwd).string() : "");
  }
}

TEST_F(GuardTest, AckWaitsForAHandlerThatTakesLong) {
  auto guard = acquire();
  ASSERT_TRUE(guard) << guard.error();
  int calls = 0;
  // A handler that runs a nested main loop (as a modal dialog would) while another
  // launch arrives: both are handled, each acknowledged after its own handler.
  std::unique_ptr<test::Launch> second;
  guard->listen([&](const std::vector<std::string>& args, const std::string&) {
    ++calls;
    if (args.size() == 2 && args[1] == "first") {
      second = launch({"second"});
      pump_until([&] { return calls == 2; });
    }
  });
  auto first = launch({"first"});
  ASSERT_TRUE(pump_until([&] { return calls == 2; }));
  EXPECT_EQ(second->wait(), 0);
  EXPECT_EQ(first->wait(), 0);
  EXPECT_EQ(first->output(), "handed_over acknowledged\n");
  EXPECT_EQ(second->output(), "handed_over acknowledged\n");
}

TEST_F(GuardTest, StaleSocketOfAKilledInstanceIsReplaced) {
  auto killed = launch({}, {}, "serve");
  ASSERT_TRUE(pump_until(
      [&] { return killed->output() == "primary\n" && std::filesystem::exists(socket_path()); }));
  killed->kill();
  EXPECT_EQ(killed->wait(), -1);
  ASSERT_TRUE(std::filesystem::exists(socket_path()));

  auto guard = acquire();
  ASSERT_TRUE(guard) << guard.error();
  ASSERT_EQ(guard->role(), GuardRole::primary);
  std::vector<Received> received;
  guard->listen([&](std::vector<std::string> args, std::string cwd) {
    received.push_back({std::move(args), std::move(cwd)});
  });
  auto child = launch({"after-restart"});
  ASSERT_TRUE(pump_until([&] { return !received.empty(); }));
  EXPECT_EQ(child->wait(), 0);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args.back(), "after-restart");
}

TEST_F(GuardTest, LockHeldWithoutListenerGivesAnOrdinaryInstance) {
  for (const bool stale_socket : {false, true}) {
    SCOPED_TRACE(stale_socket ? "stale socket file" : "no socket file");
    std::filesystem::remove(socket_path());
    if (stale_socket) {
      // A socket file that nobody listens on, as a killed instance leaves it.
      Fd bound(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      const sockaddr_un address = address_of(socket_path());
      ASSERT_EQ(::bind(bound.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
                0);
    }
    Fd holder(::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);

    auto guard = acquire({.lock_retry = 200ms});
    ASSERT_TRUE(guard) << guard.error();
    EXPECT_EQ(guard->role(), GuardRole::ordinary);
    // An ordinary instance leaves the lock and the socket file alone.
    EXPECT_EQ(std::filesystem::exists(socket_path()), stale_socket);
    Fd probe(::open(lock_path().c_str(), O_RDWR | O_CLOEXEC));
    EXPECT_NE(::flock(probe.get(), LOCK_EX | LOCK_NB), 0);

    // The same for a separate launch, which carries on (exit code 3 of the helper).
    auto child = launch({});
    EXPECT_EQ(child->wait(), 3);
    EXPECT_EQ(child->output(), "ordinary\n");
  }
}

TEST_F(GuardTest, LockReleasedDuringTheRetryMakesThePrimary) {
  auto holder =
      std::make_unique<Fd>(::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_EQ(::flock(holder->get(), LOCK_EX | LOCK_NB), 0);
  // The holder ends shortly after the launch started looking; the retry window is
  // far longer than that.
  std::thread ending([&] {
    std::this_thread::sleep_for(100ms);
    holder->reset();
  });
  auto guard = acquire({.lock_retry = 20s});
  ending.join();
  ASSERT_TRUE(guard) << guard.error();
  EXPECT_EQ(guard->role(), GuardRole::primary);
  EXPECT_TRUE(std::filesystem::exists(socket_path()));
}

TEST_F(GuardTest, EightConcurrentLaunchesAllHandOver) {
  auto guard = acquire();
  ASSERT_TRUE(guard) << guard.error();
  std::vector<Received> received;
  guard->listen([&](std::vector<std::string> args, std::string cwd) {
    received.push_back({std::move(args), std::move(cwd)});
  });
  std::vector<std::unique_ptr<test::Launch>> launches;
  std::set<std::string> expected;
  for (int i = 0; i < 8; ++i) {
    expected.insert("launch-" + std::to_string(i));
    launches.push_back(launch({"launch-" + std::to_string(i)}));
  }
  ASSERT_TRUE(pump_until([&] { return received.size() >= 8; }));
  for (auto& child : launches) {
    EXPECT_EQ(child->wait(), 0);
    EXPECT_EQ(child->output(), "handed_over acknowledged\n");
  }
  std::set<std::string> seen;
  for (const auto& r : received) {
    ASSERT_EQ(r.args.size(), 2u);
    seen.insert(r.args[1]);
  }
  EXPECT_EQ(received.size(), 8u);
  EXPECT_EQ(seen, expected);
}

TEST_F(GuardTest, SilentAndSlowPeersDoNotHoldUpAHandoff) {
  auto guard = acquire();
  ASSERT_TRUE(guard) << guard.error();
  std::vector<Received> received;
  guard->listen([&](std::vector<std::string> args, std::string cwd) {
    received.push_back({std::move(args), std::move(cwd)});
  });
  const Fd silent(connect_raw(socket_path()));
  const Fd slow(connect_raw(socket_path()));
  ASSERT_TRUE(send_pumping(slow.get(), "/w|half a payload"));

  auto child = launch({"meanwhile"});
  ASSERT_TRUE(pump_until([&] { return !received.empty(); }));
  EXPECT_EQ(child->wait(), 0);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args.back(), "meanwhile");
  // Both are still waiting, neither acknowledged.
  EXPECT_EQ(peer_state(silent.get()), PeerState::open);
  EXPECT_EQ(peer_state(slow.get()), PeerState::open);

  // The slow one finishes and is handled like any other.
  ASSERT_TRUE(send_pumping(slow.get(), "|late\0"s));
  ASSERT_TRUE(pump_until([&] { return received.size() == 2; }));
  EXPECT_EQ(received[1].cwd, "/w");
  EXPECT_EQ(received[1].args, (std::vector<std::string>{"half a payload", "late"}));
  PeerState state = PeerState::open;
  ASSERT_TRUE(pump_until([&] { return (state = peer_state(slow.get())) != PeerState::open; }));
  EXPECT_EQ(state, PeerState::acknowledged);
}

TEST_F(GuardTest, PeerThatNeverFinishesIsDroppedAfterItsTimeOut) {
  auto guard = acquire({.peer_timeout = 200ms});
  ASSERT_TRUE(guard) << guard.error();
  int calls = 0;
  guard->listen([&](const std::vector<std::string>&, const std::string&) { ++calls; });
  const Fd silent(connect_raw(socket_path()));
  PeerState state = PeerState::open;
  ASSERT_TRUE(pump_until([&] { return (state = peer_state(silent.get())) != PeerState::open; }));
  EXPECT_EQ(state, PeerState::closed);
  EXPECT_EQ(calls, 0);
}

struct RawPayloadCase {
  const char* name;
  std::string bytes;
  bool close_after;  // the peer shuts its side after sending
  bool handled;
};

TEST_F(GuardTest, PayloadsAreBoundedAndMustBeComplete) {
  const std::string largest = "|" + std::string(max_handoff_bytes - 2, 'a') + '\0';
  const std::string too_large = std::string(max_handoff_bytes, 'a') + '\0';
  const std::vector<RawPayloadCase> cases = {
      {"largest accepted payload", largest, false, true},
      {"one byte more before the NUL", too_large, false, false},
      {"closed before the NUL", "/w|prog", true, false},
      {"bytes after the NUL ignored", "/w|prog\0|more"s, false, true},
  };
  auto guard = acquire();
  ASSERT_TRUE(guard) << guard.error();
  std::vector<Received> received;
  guard->listen([&](std::vector<std::string> args, std::string cwd) {
    received.push_back({std::move(args), std::move(cwd)});
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    received.clear();
    const Fd peer(connect_raw(socket_path()));
    // A refused payload may be cut off while it is still being sent.
    const bool sent = send_pumping(peer.get(), c.bytes);
    if (c.handled) {
      ASSERT_TRUE(sent);
    }
    if (c.close_after) ::shutdown(peer.get(), SHUT_WR);
    PeerState state = PeerState::open;
    ASSERT_TRUE(pump_until([&] { return (state = peer_state(peer.get())) != PeerState::open; }));
    EXPECT_EQ(state, c.handled ? PeerState::acknowledged : PeerState::closed);
    EXPECT_EQ(received.size(), c.handled ? 1u : 0u);
    if (c.handled && !received.empty()) {
      EXPECT_EQ(decode_handoff(c.bytes)->args, received[0].args);
    }
  }
}

// Root can take another uid in a child, which makes the uid check observable on both
// sides. Elsewhere only the decision itself is tested (handoff_test.cpp).
class OtherUserTest : public GuardTest {
 protected:
  static constexpr uid_t other_uid = 65534;
  // In a forked child: drops root's groups too, or they would still grant access.
  static bool become_other_user() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(other_uid) == 0 && ::setuid(other_uid) == 0;
  }
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    // Let the other user reach the runtime folder.
    std::filesystem::permissions(
        m_dirs.root(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  }
};

TEST_F(OtherUserTest, RunningInstanceRefusesAnotherUsersPayload) {
  std::filesystem::permissions(
      run_dir(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  auto guard = acquire();
  ASSERT_TRUE(guard) << guard.error();
  int calls = 0;
  guard->listen([&](const std::vector<std::string>&, const std::string&) { ++calls; });
  ASSERT_EQ(::chmod(socket_path().c_str(), 0666), 0);

  const sockaddr_un address = address_of(socket_path());
  const pid_t child = ::fork();
  if (child == 0) {
    // Exit 0: connected, sent a whole payload, and got the connection closed without
    // an acknowledgement.
    if (!become_other_user()) ::_exit(10);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::_exit(11);
    }
    static constexpr char payload[] = "/w|prog";
    ::send(fd, payload, sizeof payload, MSG_NOSIGNAL);
    char byte = 0;
    ::_exit(::recv(fd, &byte, 1, 0) == 1 ? 12 : 0);
  }
  ASSERT_GT(child, 0);
  int status = -1;
  ASSERT_TRUE(pump_until([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(calls, 0);
}

TEST_F(OtherUserTest, LaunchSendsNothingToAnotherUsersListener) {
  ASSERT_EQ(::chown(run_dir().c_str(), other_uid, other_uid), 0);
  Fd holder(::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
  int ready[2];
  int done[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
  const sockaddr_un address = address_of(socket_path());
  const pid_t child = ::fork();
  if (child == 0) {
    // Listens as the other user until `done` closes. Exit 0: somebody connected and
    // sent no byte at all.
    ::close(ready[0]);
    ::close(done[1]);
    if (!become_other_user()) ::_exit(10);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening, 8) != 0) {
      ::_exit(11);
    }
    ::close(ready[1]);
    int connections = 0;
    std::size_t bytes = 0;
    for (;;) {
      pollfd fds[2] = {{listening, POLLIN, 0}, {done[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) ::_exit(13);
      if ((fds[0].revents & POLLIN) != 0) {
        const int fd = ::accept(listening, nullptr, nullptr);
        ++connections;
        char buffer[256];
        ssize_t count = 0;
        while ((count = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
          bytes += static_cast<std::size_t>(count);
        }
        ::close(fd);
      } else if (fds[1].revents != 0) {
        break;
      }
    }
    ::_exit(connections > 0 && bytes == 0 ? 0 : 12);
  }
  ASSERT_GT(child, 0);
  ::close(ready[1]);
  ::close(done[0]);
  char byte = 0;
  EXPECT_EQ(::read(ready[0], &byte, 1), 0);  // closed once the child listens
  ::close(ready[0]);

  auto guard = acquire({.lock_retry = 200ms});
  ::close(done[1]);
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(guard) << guard.error();
  EXPECT_EQ(guard->role(), GuardRole::ordinary);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace dervalon::shell

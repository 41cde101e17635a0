/*
 * Answers HTTP connections on the loopback address from a background thread, over POSIX sockets or
 * Winsock. The constructor binds the port and starts serve(), which accepts connections and gives
 * each to handle(); that reads the request head, records its first line and calls the test's
 * handler with a Connection. Socket waits are cut into short polls so that the stop flag, shared
 * by the threads, is noticed soon. The destructor sets that flag, joins the serving thread and
 * only then closes the listening socket.
 */
#include "support/http_server.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <utility>

namespace dervalon::test {
namespace {

// The longest a single poll waits before its loop looks at the stop flag again.
constexpr int k_poll_step_ms = 20;

// The few socket calls whose form differs between POSIX and Winsock. Sockets are kept as
// `int`, as the server's interface has them; Winsock's handles fit.
#ifdef _WIN32
SOCKET native(int fd) { return static_cast<SOCKET>(static_cast<unsigned>(fd)); }
int open_socket() {
  // A function-local static, so Winsock is started once, before the first socket, even if several
  // threads get here together.
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return -1;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  // INVALID_SOCKET becomes -1, so that callers can test for a negative value as on POSIX.
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
int accept_socket(int fd) {
  const SOCKET s = ::accept(native(fd), nullptr, nullptr);
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
void close_socket(int fd) { ::closesocket(native(fd)); }
int poll_one(int fd, short events, int ms) {
  WSAPOLLFD entry{native(fd), events, 0};
  return ::WSAPoll(&entry, 1, ms);
}
long send_some(int fd, std::string_view data) {
  return ::send(native(fd), data.data(), static_cast<int>(data.size()), 0);
}
long receive_some(int fd, char* buffer, std::size_t size) {
  return ::recv(native(fd), buffer, static_cast<int>(size), 0);
}
// Winsock does not report its errors through errno, so a failed call counts as final here.
bool interrupted() { return false; }
#else
int native(int fd) { return fd; }
int open_socket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    // Lets a fixed port be bound again while connections of an earlier server on it are still in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  return fd;
}
// Close-on-exec keeps the socket out of programs the tests launch, which would otherwise hold the
// connection open.
int accept_socket(int fd) { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
void close_socket(int fd) { ::close(fd); }
int poll_one(int fd, short events, int ms) {
  pollfd entry{.fd = fd, .events = events, .revents = 0};
  return ::poll(&entry, 1, ms);
}
long send_some(int fd, std::string_view data) {
  // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE and by default end
  // the test process.
  return ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
}
long receive_some(int fd, char* buffer, std::size_t size) { return ::recv(fd, buffer, size, 0); }
bool interrupted() { return errno == EINTR || errno == EAGAIN; }
#endif

// Returns the listening socket or -1. `bound_port` is written only on success; for port 0 it is
// the number the system chose, read back with getsockname().
int listen_on_loopback(std::uint16_t port, std::uint16_t& bound_port) {
  const int fd = open_socket();
  if (fd < 0) {
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(native(fd), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(native(fd), 16) != 0 ||
      ::getsockname(native(fd), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close_socket(fd);
    return -1;
  }
  bound_port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

bool Connection::send_all(std::string_view data) {
  while (!data.empty()) {
    if (m_stopping.load()) {
      return false;
    }
    const int ready = poll_one(m_fd, POLLOUT, k_poll_step_ms);
    if (ready < 0 && !interrupted()) {
      return false;
    }
    // A timeout or an interrupted poll goes round again, past the stop check.
    if (ready <= 0) {
      continue;
    }
    const long sent = send_some(m_fd, data);
    if (sent < 0) {
      if (interrupted()) {
        continue;
      }
      return false;
    }
    // A send may take only part of the data: if 4096 of 10000 bytes went out, the loop carries on
    // with the remaining 5904.
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::string Connection::target() const {
  const std::size_t start = m_request_line.find(' ');
  if (start == std::string::npos) return {};
  const std::size_t end = m_request_line.find(' ', start + 1);
  // For "GET /a?b HTTP/1.1" the spaces are at 3 and 8, so 4 characters from index 4 give "/a?b".
  // Without a second space the rest of the line is taken.
  return m_request_line.substr(start + 1, end == std::string::npos ? end : end - start - 1);
}

// Sleeps in 5 ms slices so that a handler that is delaying its answer does not hold up the
// destructor.
bool Connection::wait(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (m_stopping.load()) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !m_stopping.load();
}

TestHttpServer::TestHttpServer(Handler handler, std::uint16_t port, Serving serving)
    : m_handler(std::move(handler)), m_serving(serving) {
  m_listen_fd = listen_on_loopback(port, m_port);
  // When binding failed no thread is started, and the port stays 0.
  if (m_listen_fd >= 0) {
    m_thread = std::thread([this] { serve(); });
  }
}

TestHttpServer::~TestHttpServer() {
  // The order matters: the thread still polls the listening socket until it is joined, so the
  // socket is closed last.
  m_stopping.store(true);
  if (m_thread.joinable()) {
    m_thread.join();
  }
  if (m_listen_fd >= 0) {
    close_socket(m_listen_fd);
  }
}

std::string TestHttpServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(m_port);
}

std::vector<std::string> TestHttpServer::request_lines() const {
  const std::lock_guard lock(m_mutex);
  return m_request_lines;
}

void TestHttpServer::serve() {
  while (!m_stopping.load()) {
    if (poll_one(m_listen_fd, POLLIN, k_poll_step_ms) <= 0) {
      continue;
    }
    const int fd = accept_socket(m_listen_fd);
    if (fd < 0) {
      continue;
    }
    m_connections.fetch_add(1);
    if (m_serving == Serving::concurrently) {
      // Only the serving thread touches this vector, so it needs no lock. Finished threads stay in
      // it until the join below.
      m_connection_threads.emplace_back([this, fd] {
        handle(fd);
        close_socket(fd);
      });
    } else {
      handle(fd);
      close_socket(fd);
    }
  }
  // Joined before serve() returns, so that no handler still uses the server's members once the
  // destructor has joined the serving thread.
  for (std::thread& thread : m_connection_threads) thread.join();
}

// Leaves `fd` open on every return; serve() closes it afterwards.
void TestHttpServer::handle(int fd) {
  // Read up to the blank line that ends the request head; the probe sends no body.
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (m_stopping.load()) {
      return;
    }
    const int ready = poll_one(fd, POLLIN, k_poll_step_ms);
    if (ready == 0 || (ready < 0 && interrupted())) {
      continue;
    }
    if (ready < 0) {
      return;
    }
    const long got = receive_some(fd, buffer, sizeof buffer);
    // The peer closed or failed before a full head arrived: the connection has been counted, but
    // no request line is recorded.
    if (got <= 0) {
      return;
    }
    head.append(buffer, static_cast<std::size_t>(got));
    // A client that tries https here sends a TLS record (type 0x16) and would wait
    // for an answer; it is recorded and sent away.
    if (static_cast<unsigned char>(head[0]) == 0x16) {
      const std::lock_guard lock(m_mutex);
      m_request_lines.emplace_back("TLS");
      return;
    }
  }
  std::string request_line = head.substr(0, head.find("\r\n"));
  {
    // The lock is released before the handler runs, so request_lines() can be read while a slow
    // answer is being written, and already includes this request.
    const std::lock_guard lock(m_mutex);
    m_request_lines.push_back(request_line);
  }
  Connection connection(fd, m_stopping, std::move(request_line));
  m_handler(connection);
}

// The handler owns its copy of the answer and can serve many connections. The text goes out
// verbatim, so it must contain the status line and headers itself.
TestHttpServer::Handler reply_with(std::string answer) {
  return [answer = std::move(answer)](Connection& connection) {
    static_cast<void>(connection.send_all(answer));
  };
}

// Gives 0 when no port could be bound.
std::uint16_t closed_port() {
  std::uint16_t port = 0;
  const int fd = listen_on_loopback(0, port);
  if (fd >= 0) {
    close_socket(fd);
  }
  return port;
}

}  // namespace dervalon::test

// A small HTTP server on 127.0.0.1 for the tests. It runs on its own thread and serves one
// connection at a time, or each on a thread of its own when asked (for browsers, whose idle
// connections must not hold up the next). For each it reads the request head, records its request
// line and hands the connection to a handler that writes whatever answer the test wants. A
// connection that opens with a TLS handshake is recorded as the request line "TLS" and closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace dervalon::test {

// A connected client socket, as given to a handler.
class Connection {
 public:
  Connection(int fd, const std::atomic<bool>& stopping, std::string request_line = {})
      : m_fd(fd), m_stopping(stopping), m_request_line(std::move(request_line)) {}

  // The request's first line, e.g. "GET /path HTTP/1.1".
  [[nodiscard]] const std::string& request_line() const { return m_request_line; }
  // The request target of that line, e.g. "/path?query".
  [[nodiscard]] std::string target() const;

  // Writes all of `data`; false when the peer has gone away or the server is stopping.
  bool send_all(std::string_view data);

  // Sleeps for up to `ms` milliseconds; false when the server began stopping meanwhile.
  bool wait(int ms);

 private:
  int m_fd;
  const std::atomic<bool>& m_stopping;
  std::string m_request_line;
};

enum class Serving { one_at_a_time, concurrently };

class TestHttpServer {
 public:
  using Handler = std::function<void(Connection&)>;

  // Listens on 127.0.0.1 at `port` (0 picks a free one). Check listening() before use when
  // a fixed port is asked for, since it may be taken.
  explicit TestHttpServer(Handler handler, std::uint16_t port = 0,
                          Serving serving = Serving::one_at_a_time);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  [[nodiscard]] bool listening() const { return m_listen_fd >= 0; }
  [[nodiscard]] std::uint16_t port() const { return m_port; }
  // "http://127.0.0.1:{port}"
  [[nodiscard]] std::string base_url() const;
  // The request lines received so far, one per connection that sent a full request head.
  [[nodiscard]] std::vector<std::string> request_lines() const;
  // Connections accepted so far.
  [[nodiscard]] int connections() const { return m_connections.load(); }

 private:
  void serve();
  void handle(int fd);

  Handler m_handler;
  Serving m_serving;
  std::vector<std::thread> m_connection_threads;
  int m_listen_fd = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_connections{0};
  mutable std::mutex m_mutex;
  std::vector<std::string> m_request_lines;
  std::thread m_thread;
};

// A handler that writes `answer` as it is and closes the connection.
TestHttpServer::Handler reply_with(std::string answer);

// A port on 127.0.0.1 that nothing listens on (bound once to get a free number, then closed).
std::uint16_t closed_port();

}  // namespace dervalon::test

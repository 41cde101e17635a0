// A loopback HTTP server for browser tests: it answers each path from a table of whole
// HTTP responses (404 for others) and records every request target it was asked for.
// Each connection is served on its own thread, so one that says nothing holds up no other.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/http_server.hpp"

namespace dervalon::test {

inline std::string html_response(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

inline std::string redirect_response(const std::string& location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + location +
         "\r\nCache-Control: no-store\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

class RoutedServer {
 public:
  // Listens on `port` of 127.0.0.1, or on a free one when 0.
  explicit RoutedServer(std::uint16_t port = 0)
      : m_server(
            [this](Connection& connection) {
              const std::string target = connection.target();
              std::string answer =
                  "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
              {
                const std::lock_guard lock(m_mutex);
                m_requests.push_back(target);
                const auto found = m_routes.find(path_of(target));
                if (found != m_routes.end()) answer = found->second;
              }
              static_cast<void>(connection.send_all(answer));
            },
            port, Serving::concurrently) {}

  // Answers `path` (any query) with `response`, a whole HTTP response.
  void route(const std::string& path, std::string response) {
    const std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(response);
  }
  // Answers `path` with an HTML page.
  void set_page(const std::string& path, const std::string& html) {
    route(path, html_response(html));
  }

  [[nodiscard]] std::string origin() const { return m_server.base_url(); }
  [[nodiscard]] std::uint16_t port() const { return m_server.port(); }
  [[nodiscard]] bool listening() const { return m_server.listening(); }
  // How many requests asked for `path`, the query ignored.
  [[nodiscard]] int count(const std::string& path) const {
    const auto seen = requests();
    return static_cast<int>(std::ranges::count_if(
        seen, [&](const std::string& target) { return path_of(target) == path; }));
  }
  // How many requests asked for exactly `target`, query included.
  [[nodiscard]] int count_target(const std::string& target) const {
    return static_cast<int>(std::ranges::count(requests(), target));
  }
  // How many connections tried https.
  [[nodiscard]] int tls_attempts() const {
    return static_cast<int>(std::ranges::count(m_server.request_lines(), std::string("TLS")));
  }
  // The request targets in the order they arrived.
  [[nodiscard]] std::vector<std::string> requests() const {
    const std::lock_guard lock(m_mutex);
    return m_requests;
  }

 private:
  static std::string path_of(const std::string& target) {
    return target.substr(0, target.find('?'));
  }

  std::map<std::string, std::string> m_routes;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_requests;
  TestHttpServer m_server;
};

}  // namespace dervalon::test

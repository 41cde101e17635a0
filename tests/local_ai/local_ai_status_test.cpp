// local_ai_status() against small HTTP servers started by the tests on 127.0.0.1.
#include "local_ai/local_ai_status.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local_ai/probe_address.hpp"
#include "local_ai/probe_failure.hpp"
#include "support/environment.hpp"
#include "support/http_server.hpp"

namespace dervalon::local_ai {
namespace {

using dervalon::test::closed_port;
using dervalon::test::Connection;
using dervalon::test::reply_with;
using dervalon::test::TestHttpServer;
using Clock = std::chrono::steady_clock;

// local_ai_status() takes no arguments, so the tests steer it through these two variables alone.
constexpr const char* k_url_var = "DERVALON_LOCAL_AI_URL";
constexpr const char* k_model_var = "DERVALON_LOCAL_AI_MODEL";

// Sets environment variables for one test and puts the previous values back afterwards.
class EnvGuard {
 public:
  // The deleted copy constructor below suppresses the implicit default one, and the fixture's
  // member needs it.
  EnvGuard() = default;
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  // An empty optional means the variable did not exist before, so it is removed again rather than
  // set to an empty string; the model test shows that the probe tells the two apart. Results are
  // dropped here because a destructor has no way to stop the test.
  ~EnvGuard() {
    for (const auto& [name, value] : m_saved) {
      if (value) {
        dervalon::test::set_environment(name, *value);
      } else {
        dervalon::test::unset_environment(name);
      }
    }
  }

  // The old value must be saved before the write, or the guard would restore its own value. A
  // failed ASSERT_TRUE returns from this function only: the test is marked failed, but its body
  // runs on.
  void set(const std::string& name, const std::string& value) {
    remember(name);
    ASSERT_TRUE(dervalon::test::set_environment(name, value)) << name;
  }
  void unset(const std::string& name) {
    remember(name);
    ASSERT_TRUE(dervalon::test::unset_environment(name)) << name;
  }

 private:
  void remember(const std::string& name) {
    // The first saved value wins. When a loop sets the address to one server and then to another,
    // the second call must not replace the original value with the first server's address.
    if (m_saved.contains(name)) {
      return;
    }
    m_saved.emplace(name, dervalon::test::get_environment(name));
  }

  // Maps each touched variable to its value before the first change, with nullopt for one that was
  // not set.
  std::map<std::string, std::optional<std::string>> m_saved;
};

class LocalAiStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The probe keeps the client's defaults, which include proxies named in the environment;
    // the tests talk to their own loopback servers directly.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      m_env.unset(name);
    }
    // Each test starts with neither variable set, so a developer's own configuration cannot change
    // a result.
    m_env.unset(k_url_var);
    m_env.unset(k_model_var);
  }

  // GoogleTest builds a new fixture object for each test, so this member's destructor puts the
  // environment back before the next test starts.
  EnvGuard m_env;
};

// Builds a complete raw HTTP answer. The status line is passed without its line end, and the
// length is counted from the body: "ok" gives "Content-Length: 2". The blank line before the body
// ends the headers.
std::string plain_answer(std::string_view status_line, std::string_view body) {
  std::string answer(status_line);
  answer += "\r\nContent-Type: text/plain\r\nContent-Length: ";
  answer += std::to_string(body.size());
  answer += "\r\nConnection: close\r\n\r\n";
  answer += body;
  return answer;
}

std::string text_of(ProbeFailure failure) { return std::string(probe_failure_text(failure)); }

struct AnswerCase {
  std::string_view name;
  // The exact bytes the server sends, headers included, so a case can also leave out the length or
  // put an interim 1xx answer first.
  std::string answer;
  bool online;
  // The full expected error text, or nullopt where the probe must report none.
  std::optional<std::string> error;
};

TEST_F(LocalAiStatusTest, JudgesTheAnswerByItsStatusCodeAlone) {
  // The cases 299 and 300 mark the upper edge of success. The expected phrase belongs to the code
  // and not to the server's wording: "404 Nothing Here" must still be reported as "HTTP 404 Not
  // Found", and codes without a known phrase, such as 418 and 599, get a fixed placeholder.
  // Interim 100 and 103 answers must be passed over in favour of the final one.
  const AnswerCase cases[] = {
      {"200 with a body that is not JSON", plain_answer("HTTP/1.1 200 OK", "<html>nope</html>"),
       true, std::nullopt},
      {"200 with an empty body", plain_answer("HTTP/1.1 200 OK", ""), true, std::nullopt},
      {"200 without a length, ended by closing",
       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"models\":[]}", true, std::nullopt},
      {"204", "HTTP/1.1 204 No Content\r\n\r\n", true, std::nullopt},
      {"299 has no phrase but is 2xx", plain_answer("HTTP/1.1 299 Whatever", "x"), true,
       std::nullopt},
      {"HTTP/1.0 answer", plain_answer("HTTP/1.0 200 OK", "fine"), true, std::nullopt},
      {"early hints before the answer",
       "HTTP/1.1 103 Early Hints\r\nLink: </x>\r\n\r\n" + plain_answer("HTTP/1.1 200 OK", "ok"),
       true, std::nullopt},
      {"100 continue before a 404",
       "HTTP/1.1 100 Continue\r\n\r\n" + plain_answer("HTTP/1.1 404 Not Found", ""), false,
       "HTTP 404 Not Found"},
      {"404", plain_answer("HTTP/1.1 404 Not Found", "{\"error\":\"no\"}"), false,
       "HTTP 404 Not Found"},
      {"404 with the server's own wording", plain_answer("HTTP/1.1 404 Nothing Here", ""), false,
       "HTTP 404 Not Found"},
      {"599", plain_answer("HTTP/1.1 599 Network Connect Timeout", ""), false,
       "HTTP 599 <unknown status code>"},
      {"500", plain_answer("HTTP/1.1 500 Internal Server Error", "boom"), false,
       "HTTP 500 Internal Server Error"},
      {"418", plain_answer("HTTP/1.1 418 I'm a teapot", ""), false,
       "HTTP 418 <unknown status code>"},
      {"300", plain_answer("HTTP/1.1 300 Multiple Choices", ""), false,
       "HTTP 300 Multiple Choices"},
      {"redirect is not followed",
       "HTTP/1.1 301 Moved Permanently\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n", false,
       "HTTP 301 Moved Permanently"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // A new server for each case starts the request and connection records at zero, which the
    // exact comparisons below depend on.
    TestHttpServer server(reply_with(c.answer));
    ASSERT_TRUE(server.listening());
    m_env.set(k_url_var, server.base_url());

    const LocalAiStatus status = local_ai_status();

    EXPECT_EQ(status.online, c.online);
    EXPECT_EQ(status.error, c.error);
    EXPECT_EQ(status.base_url, server.base_url());
    // Exactly one request line also proves that the 301 case did not go on to /elsewhere.
    EXPECT_EQ(server.request_lines(), std::vector<std::string>{"GET /api/tags HTTP/1.1"});
    EXPECT_EQ(server.connections(), 1);
  }
}

TEST_F(LocalAiStatusTest, SendsOneGetToTheTagsPathWhateverTheTrailingSlashes) {
  // One server answers all the cases here, so its request lines add up from one case to the next.
  TestHttpServer server(reply_with(plain_answer("HTTP/1.1 200 OK", "{}")));
  ASSERT_TRUE(server.listening());
  const struct {
    std::string suffix;
    std::string request_line;
  } cases[] = {
      {"", "GET /api/tags HTTP/1.1"},
      {"/", "GET /api/tags HTTP/1.1"},
      {"//////", "GET /api/tags HTTP/1.1"},
      {"/ollama", "GET /ollama/api/tags HTTP/1.1"},
      {"/ollama//", "GET /ollama/api/tags HTTP/1.1"},
  };
  std::vector<std::string> expected_lines;
  for (const auto& c : cases) {
    // With the suffix "/ollama//" the request must go to /ollama/api/tags, while the reported
    // base_url keeps both slashes.
    const std::string base = server.base_url() + c.suffix;
    m_env.set(k_url_var, base);

    const LocalAiStatus status = local_ai_status();

    EXPECT_TRUE(status.online) << base;
    EXPECT_EQ(status.base_url, base) << "the configured value is reported unchanged";
    expected_lines.push_back(c.request_line);
    // Comparing the whole list so far shows that this call added one request and no more.
    EXPECT_EQ(server.request_lines(), expected_lines) << base;
  }
}

TEST_F(LocalAiStatusTest, ProbesTheDefaultAddressWhenNoUsableAddressIsSet) {
  // The default address has a fixed port, so this server must listen on 11434 itself; when it
  // cannot, the test is skipped, since another program might answer the probe.
  TestHttpServer server(reply_with(plain_answer("HTTP/1.1 200 OK", "{}")), 11434);
  if (!server.listening()) {
    GTEST_SKIP() << "127.0.0.1:11434 is in use on this machine";
  }
  const struct {
    std::string_view name;
    std::optional<std::string> value;  // nullopt: the variable is not set
  } cases[] = {
      {"not set", std::nullopt},
      {"not valid UTF-8", "http://127.0.0.1:1\xFF/"},
  };
  std::vector<std::string> expected_lines;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    if (c.value) {
      m_env.set(k_url_var, *c.value);
    } else {
      m_env.unset(k_url_var);
    }
    const LocalAiStatus status = local_ai_status();

    EXPECT_EQ(status.base_url, "http://127.0.0.1:11434");
    EXPECT_TRUE(status.online);
    EXPECT_EQ(status.error, std::nullopt);
    EXPECT_EQ(status.model, std::nullopt);
    expected_lines.emplace_back("GET /api/tags HTTP/1.1");
    EXPECT_EQ(server.request_lines(), expected_lines);
  }
}

TEST_F(LocalAiStatusTest, ReportsTheModelAsConfiguredAndReadsItAtEachCall) {
  TestHttpServer server(reply_with(plain_answer("HTTP/1.1 200 OK", "{}")));
  ASSERT_TRUE(server.listening());
  m_env.set(k_url_var, server.base_url());

  // The order matters: "qwen" comes after the invalid value to show that no earlier result is
  // kept. An empty value is reported as an empty string, whereas an unset or invalid one gives
  // nullopt.
  const struct {
    std::string_view name;
    std::optional<std::string> value;  // nullopt: the variable is not set
    std::optional<std::string> expected;
  } cases[] = {
      {"not set", std::nullopt, std::nullopt},
      {"a name", "llama3.2:3b", "llama3.2:3b"},
      {"empty", "", ""},
      {"blanks kept", "  mistral ", "  mistral "},
      {"non-ASCII", "mod\xC3\xA8le", "mod\xC3\xA8le"},
      {"not valid UTF-8", "llama\xFF", std::nullopt},
      {"set again after invalid", "qwen", "qwen"},
  };
  for (const auto& c : cases) {
    if (c.value) {
      m_env.set(k_model_var, *c.value);
    } else {
      m_env.unset(k_model_var);
    }
    const LocalAiStatus status = local_ai_status();
    EXPECT_EQ(status.model, c.expected) << c.name;
    EXPECT_TRUE(status.online) << c.name << ": the model plays no part in the request";
  }
}

struct FailureCase {
  std::string_view name;
  // Used twice: as the value to configure and as the base_url expected back, even when it is not a
  // usable address.
  std::string base_url;
  std::string expected_error;
};

TEST_F(LocalAiStatusTest, ReportsTheClientsDescriptionWhenNoAnswerArrives) {
  // A live server that each address below must fail to reach, however it is misread.
  TestHttpServer server(reply_with(plain_answer("HTTP/1.1 200 OK", "{}")));
  ASSERT_TRUE(server.listening());
  // The live port goes into the malformed addresses, so a reader that guessed the missing scheme
  // would reach the server and be caught by the connection count at the end.
  const std::string port = std::to_string(server.port());
  const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port());

  const FailureCase cases[] = {
      {"nothing listens", dead, text_of(ProbeFailure::cannot_connect)},
      {"empty address", "", text_of(ProbeFailure::invalid_address)},
      {"relative path", "api", text_of(ProbeFailure::invalid_address)},
      {"host and port without a scheme", "127.0.0.1:" + port,
       text_of(ProbeFailure::invalid_address)},
      {"scheme-relative", "//127.0.0.1:" + port, text_of(ProbeFailure::invalid_address)},
      {"not an HTTP scheme", "file:///tmp", text_of(ProbeFailure::unsupported_scheme)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    m_env.set(k_url_var, c.base_url);

    const LocalAiStatus status = local_ai_status();

    EXPECT_FALSE(status.online);
    EXPECT_EQ(status.base_url, c.base_url);
    EXPECT_EQ(status.error, c.expected_error);
  }
  // Checked once after the loop, so a connection made by any of the cases fails the test.
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(LocalAiStatusTest, GivesUpAfterTheTimeOutWhenTheAnswerIsLate) {
  constexpr int k_answer_after_ms = 3000;
  // The handler holds the answer back past the time-out. The result of the send is ignored because
  // the client is expected to have gone by then.
  TestHttpServer server([](Connection& connection) {
    if (connection.wait(k_answer_after_ms)) {
      static_cast<void>(connection.send_all(plain_answer("HTTP/1.1 200 OK", "{}")));
    }
  });
  ASSERT_TRUE(server.listening());
  m_env.set(k_url_var, server.base_url());

  const auto start = Clock::now();
  const LocalAiStatus status = local_ai_status();
  const auto elapsed = Clock::now() - start;

  EXPECT_FALSE(status.online);
  EXPECT_EQ(status.error, text_of(ProbeFailure::timed_out));
  // The lower bound catches a probe that gives up at once, and the upper one shows that it
  // returned before the late answer was due. The gap between them leaves room for a slow machine.
  EXPECT_GE(elapsed, std::chrono::milliseconds(1500));
  EXPECT_LT(elapsed, std::chrono::milliseconds(k_answer_after_ms));
  // The request did arrive, so the time-out was spent waiting for the answer and not for a
  // connection.
  EXPECT_EQ(server.request_lines(), std::vector<std::string>{"GET /api/tags HTTP/1.1"});
}

// What a streaming handler saw: how much it sent and whether the client hung up first.
struct StreamReport {
  // Counts body bytes whose send succeeded, without the chunk framing or the headers.
  std::size_t bytes_sent = 0;
  bool client_closed = false;
};

TEST_F(LocalAiStatusTest, NeverReadsAHugeBody) {
  // Also the handler's stopping point: even the endless bodies end after 1 GiB, so a client that
  // reads everything fails the test instead of hanging it.
  constexpr std::size_t k_gib = std::size_t{1} << 30;
  const struct {
    std::string_view name;
    std::string head;
    bool chunked;
  } cases[] = {
      {"one GiB announced by its length",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(k_gib) + "\r\n\r\n", false},
      {"endless chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true},
      {"endless body ended by closing", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // A promise cannot be copied, so a shared pointer lets the handler own it and remain copyable.
    // It can be fulfilled only once, which is why each case has its own promise and server and
    // expects a single connection.
    auto report = std::make_shared<std::promise<StreamReport>>();
    std::future<StreamReport> reported = report->get_future();
    TestHttpServer server([&c, report](Connection& connection) {
      StreamReport seen;
      const std::string block(64 * 1024, 'x');
      std::string piece = block;
      if (c.chunked) {
        // A chunk is its size in hex, a line end, the data and another line end. No chunk of size
        // zero is ever sent, so the body has no proper end.
        piece = "10000\r\n" + block + "\r\n";  // 0x10000 bytes per chunk
      }
      bool open = connection.send_all(c.head);
      // Blocks of 64 KiB reach 1 GiB after 16384 rounds, unless a send fails first.
      while (open && seen.bytes_sent < k_gib) {
        open = connection.send_all(piece);
        if (open) {
          seen.bytes_sent += block.size();
        }
      }
      // A failed send is taken as the client hanging up; reaching the 1 GiB limit leaves this
      // false.
      seen.client_closed = !open;
      report->set_value(seen);
    });
    ASSERT_TRUE(server.listening());
    m_env.set(k_url_var, server.base_url());

    const auto start = Clock::now();
    const LocalAiStatus status = local_ai_status();
    const auto elapsed = Clock::now() - start;

    EXPECT_TRUE(status.online);
    EXPECT_EQ(status.error, std::nullopt);
    EXPECT_LT(elapsed, k_probe_timeout) << "the call must not wait for the body";
    // The bounded wait comes before get(), which would otherwise block for as long as the handler
    // had not reported.
    ASSERT_EQ(reported.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const StreamReport seen = reported.get();
    EXPECT_TRUE(seen.client_closed);
    // The limit is 64 MiB and not zero, because a send can succeed once the system has buffered
    // the data, even if the client never reads it.
    EXPECT_LT(seen.bytes_sent, k_gib / 16) << "the client went on reading the body";
  }
}

}  // namespace
}  // namespace dervalon::local_ai

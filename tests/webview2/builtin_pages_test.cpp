// The vault view's page requests, answered through a fake environment: the
// built-in files with their content types, the policy header on HTML only, and
// nothing for other origins.
#include "shell/platform/webview2/builtin_pages.hpp"

#include <gtest/gtest.h>

#include "webview2/fakes.hpp"

namespace dervalon::shell::webview2 {
namespace {

using testing::FakeEnvironment;
using testing::FakeResourceRequested;

// Hands serve_builtin_request one request at a time and looks at the response it makes through the
// fake environment. A request on the private origin must give the bytes of the page set's file,
// with the content type and, for HTML, the policy in its headers. A request from elsewhere is
// still answered, but with an empty 404.
struct PageCase {
  std::wstring uri;
  std::string served;  // the page set's file
  std::string content_type;
  bool policy;
};

TEST(WebView2BuiltinPages, EachRequestGetsItsFileTypeAndPolicy) {
  const auto script = pages::serve_page("/index.html");
  // Ends the test early if the page set has no index.html, which the first three cases rest on.
  ASSERT_TRUE(script);
  std::string script_path;
  std::string style_path;
  // The paths of the script and the style sheet are looked up in the page set, so the test does
  // not depend on their file names. With several of a kind the last one is used.
  for (const auto& stored : pages::stored_pages()) {
    if (stored.path.ends_with(".js")) script_path = stored.path;
    if (stored.path.ends_with(".css")) style_path = stored.path;
  }
  // The query and the fragment play no part in finding the file, and a path with no file of its
  // own, such as /deep/link, gets index.html.
  const std::vector<PageCase> cases = {
      {L"dervalon://localhost/", "/index.html", "text/html", true},
      {L"dervalon://localhost/index.html?x=1#top", "/index.html", "text/html", true},
      {L"dervalon://localhost/deep/link", "/index.html", "text/html", true},
      {widen("dervalon://localhost" + script_path), script_path, "text/javascript", false},
      {widen("dervalon://localhost" + style_path), style_path, "text/css", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.uri));
    FakeEnvironment environment;
    FakeResourceRequested args;
    args.request.uri = c.uri;
    ASSERT_EQ(serve_builtin_request(&environment, &args), S_OK);
    ASSERT_EQ(environment.made.size(), 1u);
    const auto& made = environment.made.front();
    const auto expected = pages::serve_page(c.served);
    ASSERT_TRUE(expected);
    EXPECT_EQ(made.status, 200);
    EXPECT_EQ(made.body, std::string(expected->bytes.begin(), expected->bytes.end()));
    // The whole header text is compared, so an extra header, a policy on a script or a line break
    // at the end would fail the case. Two headers are joined by "\r\n".
    std::wstring headers = L"Content-Type: " + widen(c.content_type);
    if (c.policy) headers += L"\r\nContent-Security-Policy: " + widen(pages::served_policy());
    EXPECT_EQ(made.headers, headers);
    EXPECT_EQ(args.response, &environment.response);
    // Every reference the code took was given back, but the one the event holds.
    EXPECT_EQ(args.request.references, 1u);
    EXPECT_EQ(environment.response.references, 1u);
  }
}

TEST(WebView2BuiltinPages, AnotherOriginGetsNotFoundAndNoPage) {
  // Addresses that come close to the private origin: the right path on another host, a host that
  // merely begins with "localhost", and the right host with a port.
  for (const std::wstring uri :
       {L"https://work.example/index.html", L"dervalon://localhost.evil.example/index.html",
        L"dervalon://localhost:1/index.html"}) {
    SCOPED_TRACE(narrow(uri));
    FakeEnvironment environment;
    FakeResourceRequested args;
    args.request.uri = uri;
    // Refusing is not an error of the handler: it returns S_OK and sets a response of its own.
    ASSERT_EQ(serve_builtin_request(&environment, &args), S_OK);
    ASSERT_EQ(environment.made.size(), 1u);
    EXPECT_EQ(environment.made.front().status, 404);
    EXPECT_TRUE(environment.made.front().body.empty());
  }
}

}  // namespace
}  // namespace dervalon::shell::webview2

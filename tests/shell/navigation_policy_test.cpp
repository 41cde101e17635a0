/*
 * Checks, without a web view, how a window answers a navigation, a response and a
 * Content-Disposition value. Navigation rows start from click(), which describes a user's plain
 * click, and with() changes a few facts of that copy. Each row is judged twice, once by the rules
 * for remote pages and once by those for built-in pages. The later tables cover the second stage,
 * when a response has arrived: some addresses that were let through as navigations are stopped
 * there in the top frame, and content the engine cannot show may become a download.
 */
#include "shell/navigation_policy.hpp"

#include <gtest/gtest.h>

namespace dervalon::shell {
namespace {

using enum NavigationAction;

// A primary-button click on a link, started by the user, in a window created for
// https://example.com/.
NavigationFacts click(std::string_view target) {
  // Facts not set here keep the struct's defaults. The rows rely on those meaning no modifier key,
  // no new window and no redirect.
  NavigationFacts facts;
  facts.home = "https://example.com/";
  facts.link_click = true;
  // Button 1 is the primary button and 2 the middle one; the lambdas below use 0 for a navigation
  // without a click.
  facts.mouse_button = 1;
  facts.user_gesture = true;
  facts.target = target;
  return facts;
}

// Takes the facts by value, so a change stays in its own row. The parameter is a plain function
// pointer, which only lambdas without captures convert to.
NavigationFacts with(NavigationFacts facts, void (*change)(NavigationFacts&)) {
  change(facts);
  return facts;
}

// The same facts with two expected answers, one for each kind of page.
struct Case {
  const char* what;
  NavigationFacts facts;
  NavigationAction remote;
  NavigationAction builtin;
};

TEST(NavigationPolicy, DecidesByWindowKindAndWhatTheWebViewReports) {
  // A link that asks for a new window, as target="_blank" does.
  const auto blank = [](NavigationFacts& f) { f.new_window = true; };
  const auto ctrl = [](NavigationFacts& f) { f.ctrl = true; };
  const auto shift = [](NavigationFacts& f) { f.shift = true; };
  const auto blank_alt = [](NavigationFacts& f) { f.new_window = f.alt = true; };
  const auto ctrl_meta = [](NavigationFacts& f) { f.ctrl = f.meta = true; };
  const auto middle = [](NavigationFacts& f) { f.new_window = true, f.mouse_button = 2; };
  // The event is still a link click but no user caused it, as when a script calls click(). This
  // alone turns "mailto:" from open_with_system into refuse.
  const auto scripted = [](NavigationFacts& f) { f.user_gesture = false; };
  const auto scripted_blank = [](NavigationFacts& f) {
    f.user_gesture = false, f.new_window = true;
  };
  // A navigation that no click started, such as a script setting the location or a server
  // redirect.
  const auto not_link = [](NavigationFacts& f) {
    f.link_click = false, f.mouse_button = 0, f.user_gesture = false;
  };
  // A script opens a window while handling a real click: there is no link, but the user's gesture
  // remains. Without the gesture the same request is refused.
  const auto window_open = [](NavigationFacts& f) {
    f.link_click = false, f.mouse_button = 0, f.new_window = true;
  };
  const Case cases[] = {
      {"blank https", with(click("https://example.com/a"), blank), open_with_system, refuse},
      {"blank http", with(click("http://127.0.0.1:8/x"), blank), open_with_system, refuse},
      {"blank mailto", with(click("mailto:a@example.com"), blank), open_with_system, refuse},
      {"blank tel", with(click("tel:+905551112233"), blank), open_with_system, refuse},
      {"blank upper-case scheme", with(click("HTTPS://example.com/"), blank), open_with_system,
       refuse},
      {"blank ftp", with(click("ftp://example.com/"), blank), refuse, refuse},
      {"blank javascript", with(click("javascript:alert(1)"), blank), refuse, refuse},
      {"blank with Alt", with(click("https://example.com/"), blank_alt), refuse, refuse},
      {"blank by middle button", with(click("https://example.com/"), middle), refuse, refuse},
      {"blank clicked by a script", with(click("https://example.com/"), scripted_blank), refuse,
       refuse},
      {"window.open from a click", with(click("https://example.com/"), window_open),
       open_with_system, refuse},
      {"window.open on its own",
       with(click("https://example.com/"),
            [](NavigationFacts& f) {
              f.link_click = false, f.mouse_button = 0, f.new_window = true, f.user_gesture = false;
            }),
       refuse, refuse},
      {"window.open of a file", with(click("file:///etc/passwd"), window_open), refuse, refuse},
      {"Ctrl click", with(click("https://example.com/"), ctrl), open_with_system, refuse},
      {"Shift click", with(click("http://example.com/"), shift), open_with_system, refuse},
      {"Ctrl click with Meta", with(click("https://example.com/"), ctrl_meta), follow, refuse},
      {"Ctrl click on ftp", with(click("ftp://example.com/"), ctrl), refuse, refuse},
      {"Ctrl click by a script",
       with(click("https://example.com/"),
            [](NavigationFacts& f) { f.ctrl = true, f.user_gesture = false; }),
       refuse, refuse},
      {"plain click", click("https://example.com/next"), follow, refuse},
      {"plain click on mailto", click("mailto:a@example.com"), open_with_system, refuse},
      {"plain click on tel", click("tel:112"), open_with_system, refuse},
      {"mailto by a script", with(click("mailto:a@example.com"), scripted), refuse, refuse},
      {"script navigation", with(click("https://example.com/"), not_link), follow, refuse},
      {"redirect to the private origin", with(click("dervalon://localhost/"), not_link), refuse,
       follow},
      {"built-in page", with(click("dervalon://localhost/index.html"), not_link), refuse, follow},
      {"built-in page in a new window", with(click("dervalon://localhost/"), blank), refuse,
       refuse},
      {"other host on the private scheme", with(click("dervalon://evil/"), not_link), refuse,
       refuse},
      {"about:blank", with(click("about:blank"), not_link), follow, refuse},
      {"data address", with(click("data:text/html,x"), not_link), follow, refuse},
      {"blob address", with(click("blob:https://example.com/1"), not_link), follow, refuse},
      // The window stays on its site when the user clicks away from it.
      {"click within the site", click("https://login.example.com/start"), follow, refuse},
      {"click to another site", click("https://example.org/"), open_with_system, refuse},
      {"click to the site over http", click("http://example.com/"), open_with_system, refuse},
      {"click to a look-alike suffix", click("https://example.com.evil.org/"), open_with_system,
       refuse},
      {"click redirected to another site",
       with(click("https://idp.example.org/"), [](NavigationFacts& f) { f.redirect = true; }),
       follow, refuse},
      {"form posted to another site",
       with(click("https://idp.example.org/login"),
            [](NavigationFacts& f) { f.link_click = false, f.mouse_button = 0; }),
       follow, refuse},
      {"script navigation to another site", with(click("https://example.org/"), not_link), follow,
       refuse},
      // Only web documents.
      {"file by a script", with(click("file:///etc/passwd"), not_link), refuse, refuse},
      {"file by a click", click("file:///etc/passwd"), refuse, refuse},
      {"view-source", with(click("view-source:https://example.com/"), not_link), refuse, refuse},
      {"unknown scheme", with(click("zoommtg://join?x=1"), not_link), refuse, refuse},
      {"the window's own address",
       with(click("about:srcdoc"), [](NavigationFacts& f) { f.home = "about:srcdoc"; }), follow,
       refuse},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(remote_page_navigation(c.facts), c.remote) << c.what;
    EXPECT_EQ(builtin_page_navigation(c.facts), c.builtin) << c.what;
  }
}

// A navigation to about:blank, data: or blob: is followed in the table above, where no fact tells
// the frame. Here the frame is known, and those addresses are refused in the top one.
TEST(NavigationPolicy, OnlyWebDocumentsReachTheTopFrame) {
  // A data address on purpose: the window's own address is accepted by equality, while another
  // data address in the top frame is refused.
  const std::string_view home = "data:text/html,<p>home";
  const struct {
    std::string_view address;
    bool top;
    NavigationAction expected;
  } cases[] = {
      {"https://example.com/", true, follow},
      {"HTTP://example.org/", true, follow},
      {"data:text/html,<p>written by the page", true, refuse},
      {"blob:https://example.com/1", true, refuse},
      {"file:///etc/passwd", true, refuse},
      {"about:blank", true, refuse},
      {home, true, follow},  // the window's own address
      {"data:text/html,<p>in a frame", false, follow},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remote_page_response(c.address, home, c.top), c.expected) << c.address;
  }
}

// For status 200, or 0 where there is no HTTP status, an attachment or content the engine cannot
// show is downloaded. For 204, 205, 404 and 500 neither leads to a download: the response is shown
// if the engine can show it and refused otherwise, so an error page marked as an attachment still
// appears.
TEST(NavigationPolicy, AResponseWithContentTheEngineCannotShowIsDownloaded) {
  using enum ResponseAction;
  const std::string_view home = "https://work.example/app";
  const bool top = true;
  const bool frame = false;
  const bool attachment = true;
  // False because it fills engine_shows: the engine cannot show a type it does not know.
  const bool unknown_type = false;
  // The last row differs from the blob row by its frame: a data address may not be the top
  // document, so it is refused before a download is considered, while the blob in a frame is
  // downloaded.
  const struct {
    const char* what;
    std::string_view address;
    bool top_document;
    int status;
    bool attachment;
    bool engine_shows;
    ResponseAction expected;
  } cases[] = {
      {"a page", "https://work.example/a", top, 200, false, true, show},
      {"a file the engine cannot show", "https://work.example/f.bin", top, 200, false, unknown_type,
       download},
      {"the same in a frame", "https://work.example/f.bin", frame, 200, false, unknown_type,
       download},
      {"an attachment the engine could show", "https://work.example/r.txt", top, 200, attachment,
       true, download},
      {"a blob in a frame", "blob:https://work.example/1", frame, 0, false, unknown_type, download},
      {"no content", "https://work.example/n", top, 204, false, unknown_type, refuse},
      {"reset content", "https://work.example/n", frame, 205, attachment, true, show},
      {"an error in an unknown type", "https://work.example/e", top, 404, false, unknown_type,
       refuse},
      {"an error page sent as an attachment", "https://work.example/e", top, 500, attachment, true,
       show},
      {"a top document that is no web document", "data:application/octet-stream,x", top, 0, false,
       unknown_type, refuse},
  };
  for (const auto& c : cases) {
    // Designated initialisers must follow the order in which ResponseFacts declares its members.
    const ResponseFacts facts{.address = c.address,
                              .home = home,
                              .top_document = c.top_document,
                              .status = c.status,
                              .attachment = c.attachment,
                              .engine_shows = c.engine_shows};
    EXPECT_EQ(remote_document_response(facts), c.expected) << c.what;
  }
}

TEST(NavigationPolicy, AnAttachmentIsSaidByTheDispositionsType) {
  // The type is the part before the first ";", compared without case after spaces and tabs around
  // it are dropped.
  for (const std::string_view yes :
       {"attachment", "Attachment; filename=\"a b.txt\"", "  ATTACHMENT ;x", "attachment\t;"}) {
    EXPECT_TRUE(is_attachment(yes)) << yes;
  }
  // The type must match as a whole word, so "attachments" and "attach" fail. In "inline;
  // filename=attachment" the word is only a parameter's value, and in " ; attachment" the type is
  // empty.
  for (const std::string_view no :
       {"", "inline", "inline; filename=attachment", " ; attachment", "attachments", "attach"}) {
    EXPECT_FALSE(is_attachment(no)) << no;
  }
}

}  // namespace
}  // namespace dervalon::shell

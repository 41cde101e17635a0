// The web views of the two kinds of window. Each kind has a web context of its
// own, so that nothing of the built-in pages (their private scheme, their page
// bridge) exists where a remote page runs:
//
// - views for the built-in pages live in an ephemeral context that alone serves
//   the private page scheme; they stay on the private page origin, refuse
//   downloads and show a page of their own when a load fails;
// - views for remote addresses live in a context of their own
//   (workspace_chrome.hpp), where the private scheme does not exist; their
//   window's workspace policy decides which navigations they follow, which go to
//   the system's default handler, and which documents they show or download
//   (workspace_policy.hpp, navigation_policy.hpp).
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace dervalon::shell::gtk {

// The context for views of the built-in pages; the caller owns the reference.
[[nodiscard]] WebKitWebContext* new_builtin_page_context();

// A view of the built-in pages in `context` with `content` (the page bridge's
// scripts and handler). The view is floating, like webkit_web_view_new()'s.
[[nodiscard]] WebKitWebView* new_builtin_page_view(WebKitWebContext* context,
                                                   WebKitUserContentManager* content);

// A view of remote addresses in `context` with `content`. Its navigations and
// responses are decided by the workspace policy of its window's chrome
// (workspace_chrome.hpp); until the chrome exists, it follows none.
[[nodiscard]] WebKitWebView* new_remote_page_view(WebKitWebContext* context,
                                                  WebKitUserContentManager* content);

// Whether the load of `address` in a remote page view that failed with `error`
// is the one the view has just turned into a download (its response was a file,
// navigation_policy.hpp): no failure of the page, which stays as it was, and
// nothing to try again. Answers once per download.
[[nodiscard]] bool turned_into_download(WebKitWebView* view, const GError* error,
                                        std::string_view address);

// The page a built-in page view shows when a load fails, with `reason` in it.
[[nodiscard]] std::string load_failure_page(std::string_view reason);

}  // namespace dervalon::shell::gtk

// Serves the built-in page set on the private origin to the vault's view: the
// runtime asks through WebResourceRequested (filtered to dervalon://localhost/*),
// and the answer carries the file, its content type and, for HTML, the content
// security policy header.
#pragma once

#include <string>
#include <string_view>

#include "shell/pages/pages.hpp"
#include "shell/platform/webview2/sdk.hpp"

namespace dervalon::shell::webview2 {

// The filter the vault's view registers for its page requests.
inline constexpr std::wstring_view builtin_page_filter = L"dervalon://localhost/*";

// The path of a private-origin address, without query or fragment, still
// percent-encoded; nothing when `uri` is not on the private origin.
[[nodiscard]] std::optional<std::string> builtin_page_path(std::string_view uri);

// The response headers as WebView2 takes them: "Name: value" lines joined by CRLF.
[[nodiscard]] std::string response_headers(const pages::PageResponse& page);

// Answers one WebResourceRequested event of the vault's view. A request for
// another origin gets 404 (the filter lets none through; this is the guard
// should it change).
HRESULT serve_builtin_request(ICoreWebView2Environment* environment,
                              ICoreWebView2WebResourceRequestedEventArgs* args);

}  // namespace dervalon::shell::webview2

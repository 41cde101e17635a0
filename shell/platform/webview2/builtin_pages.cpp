/*
 * Answers page requests of the vault's view from memory, without any network access of its own.
 * The event's address is cut down to a path on the private origin, pages::serve_page supplies the
 * file for it, and respond() packs body, status and headers into a response set on the event
 * before the handler returns. An address that cannot be read or lies elsewhere ends in 404, and an
 * error from serve_page ends in 500 with its text as the body.
 */
#include "shell/platform/webview2/builtin_pages.hpp"

#include <shlwapi.h>

#include "base/log.hpp"
#include "shell/pages/permissions.hpp"
#include "shell/platform/webview2/com.hpp"

namespace dervalon::shell::webview2 {
namespace {

HRESULT respond(ICoreWebView2Environment* environment,
                ICoreWebView2WebResourceRequestedEventArgs* args, const std::string& body,
                int status, const wchar_t* reason, const std::string& headers) {
  // SHCreateMemStream copies the bytes, so `body` may go once this returns. The stream arrives
  // with one reference, which adopt() takes over without adding another.
  ComPtr<IStream> stream = ComPtr<IStream>::adopt(SHCreateMemStream(
      reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
  if (!stream) return E_OUTOFMEMORY;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const std::wstring wide_headers = widen(headers);
  const HRESULT created = environment->CreateWebResourceResponse(
      stream.get(), status, reason, wide_headers.c_str(), response.put());
  if (FAILED(created)) return created;
  return args->put_Response(response.get());
}

}  // namespace

std::optional<std::string> builtin_page_path(std::string_view uri) {
  if (!pages::is_local_page_uri(uri)) return std::nullopt;
  std::string_view rest = uri.substr(pages::page_origin.size());
  // Without a match find_first_of gives npos and the whole rest is kept. The origin followed by
  // "/index.html?x=1#top" becomes "/index.html".
  rest = rest.substr(0, rest.find_first_of("?#"));
  return std::string(rest);
}

std::string response_headers(const pages::PageResponse& page) {
  std::string headers = "Content-Type: " + std::string(page.content_type);
  if (page.content_security_policy) {
    // CRLF goes only between the two lines; with no policy the result is the content type alone.
    headers +=
        "\r\n" + std::string(pages::policy_header_name) + ": " + *page.content_security_policy;
  }
  return headers;
}

HRESULT serve_builtin_request(ICoreWebView2Environment* environment,
                              ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (const HRESULT got = args->get_Request(request.put()); FAILED(got)) return got;
  LPWSTR uri = nullptr;
  const HRESULT read = request->get_Uri(&uri);
  // Runs before `read` is checked, so the string is freed on either outcome; a null pointer gives
  // an empty address.
  const std::string address = take_string(uri);
  const auto path = SUCCEEDED(read) ? builtin_page_path(address) : std::nullopt;
  if (!path) {
    base::log_warning("page request for another origin refused: " + address);
    return respond(environment, args, {}, 404, L"Not Found", "Content-Type: text/plain");
  }
  auto page = pages::serve_page(*path);
  if (!page) {
    base::log_warning("page request failed: " + page.error());
    return respond(environment, args, page.error(), 500, L"Internal Server Error",
                   "Content-Type: text/plain; charset=utf-8");
  }
  const std::string body(page->bytes.begin(), page->bytes.end());
  return respond(environment, args, body, 200, L"OK", response_headers(*page));
}

}  // namespace dervalon::shell::webview2

#include <curl/curl.h>

#include <cstddef>
#include <memory>

#include "local_ai/probe_address.hpp"
#include "local_ai/probe_failure.hpp"

namespace dervalon::local_ai {
namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// libcurl's global set-up is done once per process, before the first handle is made.
// A function-local static is initialised exactly once, also when several threads probe at once.
CURLcode ensure_curl_global_init() noexcept {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

// What the header callback learns about the exchange.
struct HeaderState {
  CURL* handle = nullptr;
  bool answered = false;
  long status = 0;
};

// Called by libcurl for each header line, including the blank line that ends a header
// block. At the end of the final block the status code is kept and the transfer is stopped
// by reporting fewer bytes than were given, so libcurl never hands over any of the body.
// Informational (1xx) blocks are let through: the final answer follows them. A block without
// a status code (none is known for it) is let through as well.
std::size_t header_cb(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* state = static_cast<HeaderState*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line != "\r\n" && line != "\n") {
    return length;
  }
  long status = 0;
  if (curl_easy_getinfo(state->handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
    return length;
  }
  if (status < 200) {
    return length;
  }
  state->answered = true;
  state->status = status;
  return 0;
}

// The body is never wanted. The header callback stops the transfer before any body byte
// arrives; this refuses the data should libcurl deliver some anyway.
std::size_t discard_body_cb(char*, std::size_t, std::size_t, void*) noexcept { return 0; }

// The reason a libcurl failure stands for.
ProbeFailure failure_of(CURLcode code) noexcept {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ProbeFailure::unsupported_scheme;
    case CURLE_URL_MALFORMAT:
      return ProbeFailure::invalid_address;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ProbeFailure::cannot_resolve;
    case CURLE_COULDNT_CONNECT:
      return ProbeFailure::cannot_connect;
    case CURLE_OPERATION_TIMEDOUT:
      return ProbeFailure::timed_out;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return ProbeFailure::connection_lost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return ProbeFailure::bad_answer;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return ProbeFailure::secure_channel;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
      return ProbeFailure::out_of_resources;
    default:
      return ProbeFailure::client_failure;
  }
}

// The reason a refused address stands for.
ProbeFailure failure_of(CURLUcode code) noexcept {
  switch (code) {
    case CURLUE_UNSUPPORTED_SCHEME:
      return ProbeFailure::unsupported_scheme;
    case CURLUE_OUT_OF_MEMORY:
      return ProbeFailure::out_of_resources;
    default:
      return ProbeFailure::invalid_address;
  }
}

template <typename Code>
std::unexpected<std::string> fail(Code code) {
  return std::unexpected(std::string(probe_failure_text(failure_of(code))));
}

template <typename Value>
bool set(CURL* handle, CURLoption option, Value value) noexcept {
  return curl_easy_setopt(handle, option, value) == CURLE_OK;
}

}  // namespace

std::expected<long, std::string> probe_status(const std::string& address,
                                              std::chrono::milliseconds timeout) {
  if (const auto refused = scheme_failure(address)) {
    return std::unexpected(std::string(probe_failure_text(*refused)));
  }
  if (const CURLcode init = ensure_curl_global_init(); init != CURLE_OK) {
    return fail(init);
  }

  // The address must be an absolute URL as it stands. libcurl's easy interface would
  // otherwise guess "http://" for an address without a scheme, and a relative address
  // would be sent to whatever host its first path segment names.
  const UrlHandle url(curl_url());
  if (!url) {
    return fail(CURLE_OUT_OF_MEMORY);
  }
  if (const CURLUcode parsed = curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0);
      parsed != CURLUE_OK) {
    return fail(parsed);
  }

  const EasyHandle easy(curl_easy_init());
  if (!easy) {
    return fail(CURLE_FAILED_INIT);
  }
  CURL* const handle = easy.get();
  HeaderState state{.handle = handle};
  const bool configured =
      set(handle, CURLOPT_CURLU, url.get()) &&
      // The probe is an HTTP request; other schemes libcurl knows (file, ftp, ...) are refused.
      set(handle, CURLOPT_PROTOCOLS_STR, "http,https") && set(handle, CURLOPT_HTTPGET, 1L) &&
      set(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())) &&
      // The name lookup runs in a thread, so libcurl needs no signals; this keeps it from
      // changing the process's SIGPIPE handling while the shell's threads run.
      set(handle, CURLOPT_NOSIGNAL, 1L) &&
      // A proxy's CONNECT answer must not be taken for the service's answer.
      set(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
      set(handle, CURLOPT_HEADERFUNCTION, &header_cb) && set(handle, CURLOPT_HEADERDATA, &state) &&
      set(handle, CURLOPT_WRITEFUNCTION, &discard_body_cb);
  if (!configured) {
    return fail(CURLE_FAILED_INIT);
  }

  const CURLcode performed = curl_easy_perform(handle);
  if (state.answered) {
    // The transfer ends in CURLE_WRITE_ERROR because the header callback stopped it.
    return state.status;
  }
  if (performed == CURLE_OK) {
    // Not expected for HTTP, where every answer ends its headers with a blank line.
    long status = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status != 0) {
      return status;
    }
  }
  return fail(performed);
}

}  // namespace dervalon::local_ai

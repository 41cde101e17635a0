// The probe on WinHTTP. WinHTTP's own time-outs are set as well, but the probe keeps a
// deadline of its own: the exchange runs on a thread of its own, and when the deadline
// passes first its handles are closed (which ends a pending WinHTTP call) and the probe
// answers "timed out" without waiting for it.

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "base/utf16.hpp"
#include "local_ai/probe_address.hpp"
#include "local_ai/probe_failure.hpp"

namespace dervalon::local_ai {
namespace {

// The reason a WinHTTP or system error code stands for.
ProbeFailure failure_of(DWORD code) noexcept {
  switch (code) {
    case ERROR_WINHTTP_INVALID_URL:
      return ProbeFailure::invalid_address;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return ProbeFailure::unsupported_scheme;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return ProbeFailure::cannot_resolve;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return ProbeFailure::cannot_connect;
    case ERROR_WINHTTP_TIMEOUT:
      return ProbeFailure::timed_out;
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return ProbeFailure::connection_lost;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_INVALID_HEADER:
    case ERROR_WINHTTP_HEADER_NOT_FOUND:
      return ProbeFailure::bad_answer;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      return ProbeFailure::secure_channel;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ProbeFailure::out_of_resources;
    default:
      return ProbeFailure::client_failure;
  }
}

std::unexpected<std::string> fail(ProbeFailure failure) {
  return std::unexpected(std::string(probe_failure_text(failure)));
}

// The parts of the address WinHTTP's calls take.
struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // path and query
  bool secure = false;
};

std::expected<Target, ProbeFailure> crack(const std::string& address) {
  if (const auto refused = scheme_failure(address)) return std::unexpected(*refused);
  const auto utf16 = base::utf8_to_utf16(address);
  if (!utf16) return std::unexpected(ProbeFailure::invalid_address);
  const std::wstring wide(utf16->begin(), utf16->end());
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
    return std::unexpected(ProbeFailure::invalid_address);
  }
  if (parts.dwHostNameLength == 0) return std::unexpected(ProbeFailure::invalid_address);
  Target target;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  if (parts.dwUrlPathLength != 0) target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.dwExtraInfoLength != 0)
    target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.path.empty()) target.path = L"/";
  return target;
}

// One exchange, shared by the probe and the thread that runs it. Whoever comes second
// (the thread finishing, or the deadline passing) closes the handles that are left.
struct Exchange {
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  bool abandoned = false;
  std::expected<long, ProbeFailure> result = std::unexpected(ProbeFailure::client_failure);
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;

  void close_handles() noexcept {
    for (HINTERNET* handle : {&request, &connection, &session}) {
      if (*handle != nullptr) ::WinHttpCloseHandle(*handle);
      *handle = nullptr;
    }
  }
};

std::expected<long, ProbeFailure> run_exchange(Exchange& exchange, const Target& target,
                                               int timeout_ms) {
  const auto failed = [] { return std::unexpected(failure_of(::GetLastError())); };
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
  {
    const std::lock_guard lock(exchange.mutex);
    if (exchange.abandoned) return std::unexpected(ProbeFailure::timed_out);
    session = exchange.session = ::WinHttpOpen(L"DERVALON", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (session == nullptr) return failed();
    ::WinHttpSetTimeouts(session, timeout_ms, timeout_ms, timeout_ms, timeout_ms);
    connection = exchange.connection =
        ::WinHttpConnect(session, target.host.c_str(), target.port, 0);
    if (connection == nullptr) return failed();
    request = exchange.request =
        ::WinHttpOpenRequest(connection, L"GET", target.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                             WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0);
    if (request == nullptr) return failed();
    // Only the final answer counts, and a redirect is an answer of its own.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    ::WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  }
  // The handles stay valid here: the probe closes them only after marking the exchange
  // abandoned, and a WinHTTP call on a handle closed meanwhile fails at once.
  if (!::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            0, 0)) {
    return failed();
  }
  if (!::WinHttpReceiveResponse(request, nullptr)) return failed();
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return failed();
  }
  return static_cast<long>(status);
}

}  // namespace

std::expected<long, std::string> probe_status(const std::string& address,
                                              std::chrono::milliseconds timeout) {
  auto target = crack(address);
  if (!target) return fail(target.error());

  auto exchange = std::make_shared<Exchange>();
  const int timeout_ms = static_cast<int>(timeout.count());
  try {
    std::thread([exchange, target = std::move(*target), timeout_ms] {
      auto result = run_exchange(*exchange, target, timeout_ms);
      const std::lock_guard lock(exchange->mutex);
      exchange->result = std::move(result);
      exchange->done = true;
      exchange->close_handles();
      exchange->done_signal.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return fail(ProbeFailure::out_of_resources);
  }

  std::unique_lock lock(exchange->mutex);
  if (!exchange->done_signal.wait_for(lock, timeout, [&] { return exchange->done; })) {
    // The thread ends on its own once WinHTTP notices the closed handles.
    exchange->abandoned = true;
    exchange->close_handles();
    return fail(ProbeFailure::timed_out);
  }
  if (!exchange->result) return fail(exchange->result.error());
  return *exchange->result;
}

}  // namespace dervalon::local_ai

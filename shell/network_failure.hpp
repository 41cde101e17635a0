// Why a page could not be loaded, in the user's words. Each web-view backend keeps a
// table from its engine's errors (a domain and a code) to the kinds below; the Turkish
// sentence for each kind is the same on every platform.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace dervalon::shell {

enum class NetworkFailure {
  connection_refused,
  name_not_resolved,
  secure_connection,  // the TLS handshake or the certificate failed
  timed_out,
  offline,
};

// One row of a backend's table: the engine's error domain and, when given, its code.
// A row without a code matches every code of its domain.
struct NetworkFailureRule {
  std::string_view domain;
  std::optional<int> code;
  NetworkFailure kind;
};

// The kind of the first rule that matches, or nothing.
[[nodiscard]] std::optional<NetworkFailure> classify_network_failure(
    std::span<const NetworkFailureRule> rules, std::string_view domain, int code) noexcept;

// The sentence that says what happened and what the user can do.
[[nodiscard]] std::string_view network_failure_sentence(NetworkFailure kind) noexcept;

// The sentence for a failed load: offline whenever the computer has no network, else
// the matching rule's; nothing when no rule matches (the engine's text then stands alone).
[[nodiscard]] std::optional<std::string_view> load_failure_sentence(
    std::span<const NetworkFailureRule> rules, std::string_view domain, int code,
    bool network_available) noexcept;

}  // namespace dervalon::shell

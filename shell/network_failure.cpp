/*
 * Turns a web engine's error, given as a domain and a code, into a Turkish sentence for the user.
 * A failed load is first checked against the state of the network, then looked up in the caller's
 * rule table, and the kind found there selects a fixed sentence. No state is kept between calls,
 * and the sentences are string literals, so the returned views stay valid after the call.
 */
#include "shell/network_failure.hpp"

namespace dervalon::shell {

std::optional<NetworkFailure> classify_network_failure(std::span<const NetworkFailureRule> rules,
                                                       std::string_view domain, int code) noexcept {
  for (const NetworkFailureRule& rule : rules) {
    // The first match wins, so a row with a code must stand before a row of the same domain
    // without one, which would otherwise take its errors.
    if (rule.domain == domain && (!rule.code || *rule.code == code)) return rule.kind;
  }
  return std::nullopt;
}

std::string_view network_failure_sentence(NetworkFailure kind) noexcept {
  switch (kind) {
    case NetworkFailure::connection_refused:
      return "Sunucu bağlantıyı kabul etmedi. Hizmet şu an çalışmıyor olabilir.";
    case NetworkFailure::name_not_resolved:
      return "Sunucunun adresi bulunamadı. Adresi ve ağ bağlantınızı denetleyin.";
    case NetworkFailure::secure_connection:
      return "Sunucuyla güvenli bağlantı kurulamadı. Sertifikası doğrulanamadı ya da "
             "bağlantı güvenli değil.";
    case NetworkFailure::timed_out:
      return "Sunucu zamanında yanıt vermedi.";
    case NetworkFailure::offline:
      return "Bu bilgisayar şu an ağa bağlı değil.";
  }
  // Reached only by a value outside the enumerators. Without a default label, a compiler can warn
  // when a new kind has no sentence.
  return {};
}

std::optional<std::string_view> load_failure_sentence(std::span<const NetworkFailureRule> rules,
                                                      std::string_view domain, int code,
                                                      bool network_available) noexcept {
  if (!network_available) return network_failure_sentence(NetworkFailure::offline);
  const auto kind = classify_network_failure(rules, domain, code);
  if (!kind) return std::nullopt;
  return network_failure_sentence(*kind);
}

}  // namespace dervalon::shell

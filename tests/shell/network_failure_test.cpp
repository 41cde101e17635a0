/*
 * Checks how a failed page load becomes a sentence. The first test sends domain, code and network
 * state through load_failure_sentence with the rule table below and compares the result with what
 * network_failure_sentence gives for the expected kind, so it fixes no wording itself. The second
 * test looks at the wordings: each must end in a full stop and differ from the others.
 */
#include "shell/network_failure.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <set>
#include <string>

namespace dervalon::shell {
namespace {

// A table of the form a backend keeps: exact codes first, then whole domains.
constexpr std::array<NetworkFailureRule, 4> rules = {{
    {"io", 39, NetworkFailure::connection_refused},
    {"io", 24, NetworkFailure::timed_out},
    {"resolver", std::nullopt, NetworkFailure::name_not_resolved},
    {"tls", std::nullopt, NetworkFailure::secure_connection},
}};

TEST(NetworkFailureTest, EngineErrorsGetTheirSentenceAndOfflineComesFirst) {
  struct Case {
    const char* domain;
    int code;
    bool network_available;
    // nullopt means the lookup must give no sentence at all, which is not the same as an empty
    // one.
    std::optional<std::string> sentence;
  };
  const std::string refused(network_failure_sentence(NetworkFailure::connection_refused));
  const std::string offline(network_failure_sentence(NetworkFailure::offline));
  const Case cases[] = {
      {"io", 39, true, refused},
      {"io", 24, true, std::string(network_failure_sentence(NetworkFailure::timed_out))},
      {"resolver", 0, true,
       std::string(network_failure_sentence(NetworkFailure::name_not_resolved))},
      {"resolver", 7, true,
       std::string(network_failure_sentence(NetworkFailure::name_not_resolved))},
      {"tls", 3, true, std::string(network_failure_sentence(NetworkFailure::secure_connection))},
      // Another code of a domain with exact rows, or an unknown domain: no sentence.
      {"io", 1, true, std::nullopt},
      {"webkit", 39, true, std::nullopt},
      {"", 0, true, std::nullopt},
      // Without a network, every failure is told as being offline.
      {"io", 39, false, offline},
      {"webkit", 1, false, offline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.domain) + " " + std::to_string(c.code));
    const auto sentence = load_failure_sentence(rules, c.domain, c.code, c.network_available);
    // Copies a found sentence into a string, so that both sides are optionals of one type and
    // compare by text.
    EXPECT_EQ(sentence ? std::optional<std::string>(*sentence) : std::nullopt, c.sentence);
  }
}

TEST(NetworkFailureTest, EveryKindHasItsOwnTurkishSentence) {
  // Listed by hand: a kind added to the enum is not checked until it is added here too.
  const NetworkFailure kinds[] = {
      NetworkFailure::connection_refused, NetworkFailure::name_not_resolved,
      NetworkFailure::secure_connection, NetworkFailure::timed_out, NetworkFailure::offline};
  std::set<std::string_view> seen;
  for (const NetworkFailure kind : kinds) {
    const std::string_view sentence = network_failure_sentence(kind);
    EXPECT_TRUE(sentence.ends_with('.')) << sentence;
    // insert reports false when an equal sentence is already in the set.
    EXPECT_TRUE(seen.insert(sentence).second) << sentence;
  }
}

}  // namespace
}  // namespace dervalon::shell

/*
 * Turns a failure reason into its fixed text by a linear search of a constant table; a reason with
 * no entry gets the same text as client_failure.
 */
#include "local_ai/probe_failure.hpp"

#include <algorithm>
#include <array>

namespace dervalon::local_ai {
namespace {

struct Entry {
  ProbeFailure failure;
  std::string_view text;
};

// Each entry names its own reason, so the order here need not follow the enum's.
constexpr std::array k_texts{
    Entry{ProbeFailure::invalid_address, "URL using bad/illegal format or missing URL"},
    Entry{ProbeFailure::unsupported_scheme, "Unsupported protocol"},
    Entry{ProbeFailure::cannot_resolve, "Couldn't resolve host name"},
    Entry{ProbeFailure::cannot_connect, "Couldn't connect to server"},
    Entry{ProbeFailure::timed_out, "Timeout was reached"},
    Entry{ProbeFailure::connection_lost, "Failure when receiving data from the peer"},
    Entry{ProbeFailure::bad_answer, "Weird server reply"},
    Entry{ProbeFailure::secure_channel, "SSL connect error"},
    Entry{ProbeFailure::out_of_resources, "Out of memory"},
    Entry{ProbeFailure::client_failure, "Failed initialization"},
};

}  // namespace

std::string_view probe_failure_text(ProbeFailure failure) noexcept {
  const auto* it = std::ranges::find(k_texts, failure, &Entry::failure);
  // Both branches view string literals, so the result stays valid after the call without a copy.
  return it == k_texts.end() ? std::string_view{"Failed initialization"} : it->text;
}

}  // namespace dervalon::local_ai

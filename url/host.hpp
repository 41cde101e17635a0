// Host parsing of the URL Standard ("host parsing" and the parsers it uses).
#pragma once

#include <string>
#include <string_view>

#include "result.hpp"
#include "url/record.hpp"

namespace dervalon::url::detail {

// The host parser. input is the host text as it appears in the URL (still
// percent-encoded, valid UTF-8); is_opaque is true for non-special schemes. The error
// is one of the descriptions of dervalon::url::error.
Result<Host> parse_host(std::string_view input, bool is_opaque);

// The standard's "domain to ASCII" with beStrict false: UTS #46 ToASCII with
// CheckHyphens off, CheckBidi and CheckJoiners on, UseSTD3ASCIIRules off, nontransitional
// processing and VerifyDnsLength off. domain holds bytes that are read as UTF-8
// (ill-formed sequences become U+FFFD, which UTS #46 rejects). Fails with
// error::invalid_idn.
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace dervalon::url::detail

// Reading and writing VaultMeta records as JSON.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "vault/index_text.hpp"

namespace dervalon::vault {

// The records of an index text, or the description of its first fault (see
// read_index_text()).
[[nodiscard]] std::expected<std::vector<VaultMeta>, std::string> parse_index(std::string_view json);

// parse_index() for `text` read into a buffer of its own, except that text that
// is not well-formed UTF-8 fails with "stream did not contain valid UTF-8". The
// buffer gets the padding that lets the reader scan 16 bytes at a time (see
// read_padded_index_text()), and is given back with its length unchanged.
[[nodiscard]] std::expected<std::vector<VaultMeta>, std::string> parse_index_buffer(
    std::string& text);

}  // namespace dervalon::vault

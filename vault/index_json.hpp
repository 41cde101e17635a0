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

}  // namespace dervalon::vault

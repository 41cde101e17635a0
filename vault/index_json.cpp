#include "vault/index_json.hpp"

namespace dervalon::vault {

std::expected<std::vector<VaultMeta>, std::string> parse_index(std::string_view json) {
  std::vector<VaultMeta> records;
  if (auto fault = read_index_text(json, records)) return std::unexpected(std::move(*fault));
  return records;
}

}  // namespace dervalon::vault

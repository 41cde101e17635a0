/*
 * Turns the index readers' optional fault and filled vector into one std::expected, with the fault
 * as its error.
 */
#include "vault/index_json.hpp"

#include "base/utf8.hpp"

namespace dervalon::vault {

std::expected<std::vector<VaultMeta>, std::string> parse_index(std::string_view json) {
  std::vector<VaultMeta> records;
  if (auto fault = read_index_text(json, records)) return std::unexpected(std::move(*fault));
  return records;
}

std::expected<std::vector<VaultMeta>, std::string> parse_index_buffer(std::string& text) {
  if (!base::is_valid_utf8(text)) {
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
  }
  const std::size_t length = text.size();
  text.append(index_text_padding, '\0');
  std::vector<VaultMeta> records;
  // The view is made after the append, which may move the buffer, and leaves the padding out.
  auto fault = read_padded_index_text(std::string_view(text.data(), length), true, records);
  // Comes before the fault check so that a failed read drops the padding too.
  text.resize(length);
  if (fault) return std::unexpected(std::move(*fault));
  return records;
}

}  // namespace dervalon::vault

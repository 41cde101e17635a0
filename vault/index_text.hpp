// Reading and writing VaultMeta records as the JSON text of the index.
//
// This part avoids <expected>, so that the index reader's fuzzer builds with
// clang 14 and libstdc++ 12; parse_index() in index_json.hpp wraps it.
#pragma once

#include <rapidjson/writer.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault/meta.hpp"

namespace dervalon::vault {

// Reads the index: a JSON array of record objects. All eight members are
// required, none may appear twice, other members are ignored, the text members
// must be strings and `size` an integer from 0 to 2^64-1. On success fills
// `records` and gives nothing; a failure describes the fault, quoting at most
// the start of a long value, and ends with " at line {L} column {C}".
[[nodiscard]] std::optional<std::string> read_index_text(std::string_view json,
                                                         std::vector<VaultMeta>& records);

// The index file's layout: "[]" when empty, otherwise one member per line with
// two-space indentation and no line feed after the closing "]".
[[nodiscard]] std::string format_index(std::span<const VaultMeta> records);

// Writes one record as a JSON object with its members in their fixed order.
template <typename Writer>
void write_meta(Writer& writer, const VaultMeta& meta) {
  writer.StartObject();
  writer.Key("id");
  writer.String(meta.id.data(), static_cast<rapidjson::SizeType>(meta.id.size()));
  writer.Key("name");
  writer.String(meta.name.data(), static_cast<rapidjson::SizeType>(meta.name.size()));
  writer.Key("size");
  writer.Uint64(meta.size);
  writer.Key("created_at");
  writer.String(meta.created_at.data(), static_cast<rapidjson::SizeType>(meta.created_at.size()));
  writer.Key("salt");
  writer.String(meta.salt.data(), static_cast<rapidjson::SizeType>(meta.salt.size()));
  writer.Key("iv");
  writer.String(meta.iv.data(), static_cast<rapidjson::SizeType>(meta.iv.size()));
  writer.Key("sha256");
  writer.String(meta.sha256.data(), static_cast<rapidjson::SizeType>(meta.sha256.size()));
  writer.Key("cipher_file");
  writer.String(meta.cipher_file.data(), static_cast<rapidjson::SizeType>(meta.cipher_file.size()));
  writer.EndObject();
}

}  // namespace dervalon::vault

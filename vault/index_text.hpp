// Reading and writing VaultMeta records as the JSON text of the index.
//
// This part avoids <expected>, so that the index reader's fuzzer builds with
// clang 14 and libstdc++ 12; parse_index() in index_json.hpp wraps it.
#pragma once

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

// The zero bytes that read_padded_index_text() needs after the text.
inline constexpr std::size_t index_text_padding = 16;

// read_index_text() for text that is followed in memory by index_text_padding
// zero bytes (which are not part of it): the reader may then scan the text 16
// bytes at a time. `well_formed` tells whether the text is well-formed UTF-8,
// which the caller has checked.
[[nodiscard]] std::optional<std::string> read_padded_index_text(std::string_view json,
                                                                bool well_formed,
                                                                std::vector<VaultMeta>& records);

// The index file's layout: "[]" when empty, otherwise one member per line with
// two-space indentation and no line feed after the closing "]".
[[nodiscard]] std::string format_index(std::span<const VaultMeta> records);

// The records as one line of compact JSON: an array of objects with their
// members in the index's order (the form of the list command's reply).
[[nodiscard]] std::string records_json(std::span<const VaultMeta> records);

// One record as a compact JSON object, as in records_json().
[[nodiscard]] std::string record_json(const VaultMeta& record);

}  // namespace dervalon::vault

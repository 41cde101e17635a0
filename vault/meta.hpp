// The record of one stored document.
#pragma once

#include <cstdint>
#include <string>

namespace dervalon::vault {

// One document in the vault's index. Members are always written in this order.
struct VaultMeta {
  std::string id;           // random version-4 UUID, lower case
  std::string name;         // file name the document was imported under
  std::uint64_t size = 0;   // length of the document (plaintext) in bytes
  std::string created_at;   // "unix:{seconds}"
  std::string salt;         // Base64 of the 16 salt bytes
  std::string iv;           // Base64 of the 12 IV bytes
  std::string sha256;       // lower-case hex digest of the sealed file
  std::string cipher_file;  // bare name of the sealed file: "{id}.vault"

  friend bool operator==(const VaultMeta&, const VaultMeta&) = default;
};

}  // namespace dervalon::vault

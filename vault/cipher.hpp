// The vault cipher: PBKDF2-HMAC-SHA256 key derivation and AES-256-GCM sealing.
//
// A sealed document is the AES-256-GCM ciphertext (as long as the document)
// followed by the 16-byte tag; salt and IV live only in the document's record,
// as standard Base64 text. Every failure is one of the user messages below.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dervalon::vault {

inline constexpr std::size_t vault_min_passphrase_chars = 10;  // Unicode scalar values
inline constexpr std::uint32_t vault_kdf_iterations = 310'000;
inline constexpr std::size_t vault_key_len = 32;
inline constexpr std::size_t vault_salt_len = 16;
inline constexpr std::size_t vault_iv_len = 12;
inline constexpr std::size_t vault_tag_len = 16;
// The largest document accepted for sealing. GCM itself stops 32 bytes short of
// it (2^32 - 2 counter blocks); larger documents fail with "Şifreleme başarısız".
inline constexpr std::uint64_t vault_max_plaintext = std::uint64_t{1} << 36;
inline constexpr std::uint64_t gcm_max_plaintext = vault_max_plaintext - 32;
// The longest sealed content that opening accepts.
inline constexpr std::uint64_t vault_max_sealed = vault_max_plaintext + 32;

namespace text {
inline constexpr const char* short_passphrase = "Kasa parolası en az 10 karakter olmalı";
inline constexpr const char* seal_setup_failed = "Şifre anahtarı oluşturulamadı";
inline constexpr const char* seal_failed = "Şifreleme başarısız";
inline constexpr const char* bad_salt = "Salt çözülemedi";
inline constexpr const char* bad_iv = "IV çözülemedi";
inline constexpr const char* open_setup_failed = "Anahtar oluşturulamadı";
inline constexpr const char* wrong_passphrase = "Parola hatalı veya veri bozulmuş";
}  // namespace text

// A 32-byte AES key that is wiped when it goes out of scope.
class VaultKey {
 public:
  VaultKey() = default;
  explicit VaultKey(std::span<const std::uint8_t, vault_key_len> bytes);
  VaultKey(const VaultKey&) = delete;
  VaultKey& operator=(const VaultKey&) = delete;
  VaultKey(VaultKey&& other) noexcept;
  VaultKey& operator=(VaultKey&&) = delete;
  ~VaultKey();

  [[nodiscard]] std::span<std::uint8_t, vault_key_len> bytes() { return m_bytes; }
  [[nodiscard]] std::span<const std::uint8_t, vault_key_len> bytes() const { return m_bytes; }

 private:
  std::array<std::uint8_t, vault_key_len> m_bytes{};
};

using GcmTag = std::array<std::uint8_t, vault_tag_len>;

// PBKDF2-HMAC-SHA256 with 310,000 rounds over the passphrase's UTF-8 bytes and
// the raw salt. Fails with the short-passphrase text when the passphrase has
// fewer than 10 Unicode scalar values; nothing is trimmed or normalised.
[[nodiscard]] std::expected<VaultKey, std::string> derive_vault_key(
    std::string_view passphrase, std::span<const std::uint8_t> salt);

// Seals a document in chunks: start() draws a fresh salt and IV, derives the key
// and sets up AES-256-GCM; update() encrypts the next chunk into an output of the
// same length; finish() gives the tag.
class DocumentSealer {
 public:
  [[nodiscard]] static std::expected<DocumentSealer, std::string> start(
      std::string_view passphrase);

  DocumentSealer(DocumentSealer&&) noexcept;
  DocumentSealer& operator=(DocumentSealer&&) = delete;
  ~DocumentSealer();

  [[nodiscard]] std::expected<void, std::string> update(std::span<const std::uint8_t> in,
                                                        std::span<std::uint8_t> out);
  [[nodiscard]] std::expected<GcmTag, std::string> finish();

  [[nodiscard]] const std::string& salt_text() const { return m_salt_text; }
  [[nodiscard]] const std::string& iv_text() const { return m_iv_text; }

 private:
  struct Context;
  DocumentSealer(std::unique_ptr<Context> context, std::string salt, std::string iv);

  std::unique_ptr<Context> m_context;
  std::string m_salt_text;
  std::string m_iv_text;
  std::uint64_t m_length = 0;
};

// Opens a sealed document in chunks. start() checks, in this order: the salt
// text, the IV text, the passphrase rule and key derivation, the cipher set-up,
// the IV's length. update() decrypts the next ciphertext chunk; its output must
// not be released until finish() has accepted the tag.
class DocumentOpener {
 public:
  [[nodiscard]] static std::expected<DocumentOpener, std::string> start(std::string_view passphrase,
                                                                        std::string_view salt_text,
                                                                        std::string_view iv_text);

  DocumentOpener(DocumentOpener&&) noexcept;
  DocumentOpener& operator=(DocumentOpener&&) = delete;
  ~DocumentOpener();

  [[nodiscard]] std::expected<void, std::string> update(std::span<const std::uint8_t> in,
                                                        std::span<std::uint8_t> out);
  // Compares the computed tag with `tag` in constant time.
  [[nodiscard]] std::expected<void, std::string> finish(const GcmTag& tag);
  // Starts over at the first chunk with the same key and IV, for a second pass.
  [[nodiscard]] std::expected<void, std::string> restart();

 private:
  struct Context;
  explicit DocumentOpener(std::unique_ptr<Context> context);

  std::unique_ptr<Context> m_context;
};

// True when a sealed content of `length` bytes may be opened (16 bytes or more,
// at most vault_max_sealed).
[[nodiscard]] bool sealed_length_acceptable(std::uint64_t length);

struct SealedDocument {
  std::vector<std::uint8_t> sealed;  // ciphertext followed by the tag
  std::string salt;                  // Base64 of 16 bytes
  std::string iv;                    // Base64 of 12 bytes
};

// Whole-document forms of the two streams above.
[[nodiscard]] std::expected<SealedDocument, std::string> seal_document(
    std::string_view passphrase, std::span<const std::uint8_t> plaintext);
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> open_document(
    std::string_view passphrase, std::string_view salt_text, std::string_view iv_text,
    std::span<const std::uint8_t> sealed);

namespace detail {
// AES-256-GCM under a given key and 12-byte IV, without associated data: the
// ciphertext followed by the 16-byte tag, and back. These are the primitives that
// the sealer and opener use, open to known-answer tests.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> gcm_seal(
    const VaultKey& key, std::span<const std::uint8_t> iv, std::span<const std::uint8_t> plaintext);
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> gcm_open(
    const VaultKey& key, std::span<const std::uint8_t> iv, std::span<const std::uint8_t> sealed);
}  // namespace detail

}  // namespace dervalon::vault

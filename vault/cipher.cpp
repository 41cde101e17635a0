/*
 * Turns a passphrase and a salt into an AES-256 key and encrypts or decrypts documents with it
 * through OpenSSL's GCM. The sealer and the opener each keep a live cipher context between calls:
 * start() derives the key and sets the context up, update() runs the chunks through it in document
 * order, and finish() makes or checks the tag. The whole-document functions drive these two
 * classes in one go, while the detail functions take a ready key and IV. Failures come back as
 * message texts.
 */
#include "vault/cipher.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <utility>

#include "base/utf8.hpp"
#include "vault/base64.hpp"
#include "vault/kdf/pbkdf2_sha256.hpp"
#include "vault/secure_random.hpp"

namespace dervalon::vault {
namespace {

// OpenSSL's update calls take an int length, so long spans go in pieces.
constexpr std::size_t max_update = std::size_t{1} << 30;

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// Sets up AES-256-GCM with a key and a 12-byte IV, for encryption or decryption.
CipherContext make_gcm(const VaultKey& key, std::span<const std::uint8_t> iv, bool encrypt) {
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) return nullptr;
  // OpenSSL reads 12 bytes from the IV pointer, GCM's default length, and the span's size is not
  // looked at here, so callers must have checked it.
  const int ok = EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes().data(),
                                   iv.data(), encrypt ? 1 : 0);
  if (ok != 1) return nullptr;
  return context;
}

// Runs the bytes through the context in either direction. The output may be longer than the input,
// which lets callers pass a buffer that already has room for the tag; empty input succeeds without
// a call to OpenSSL.
bool gcm_update(EVP_CIPHER_CTX* context, std::span<const std::uint8_t> in,
                std::span<std::uint8_t> out) {
  if (out.size() < in.size()) return false;
  while (!in.empty()) {
    const std::size_t piece = std::min(in.size(), max_update);
    int written = 0;
    // GCM works as a stream cipher, so each call must give back exactly as many bytes as it took;
    // any other count is a failure.
    if (EVP_CipherUpdate(context, out.data(), &written, in.data(), static_cast<int>(piece)) != 1 ||
        static_cast<std::size_t>(written) != piece) {
      return false;
    }
    in = in.subspan(piece);
    out = out.subspan(piece);
  }
  return true;
}

}  // namespace

VaultKey::VaultKey(std::span<const std::uint8_t, vault_key_len> bytes) {
  std::copy(bytes.begin(), bytes.end(), m_bytes.begin());
}

// Copies the bytes and wipes the source, so that a move leaves one live copy of the key. With
// copying deleted, this is what lets derive_vault_key() return its key.
VaultKey::VaultKey(VaultKey&& other) noexcept : m_bytes(other.m_bytes) {
  OPENSSL_cleanse(other.m_bytes.data(), other.m_bytes.size());
}

VaultKey::~VaultKey() { OPENSSL_cleanse(m_bytes.data(), m_bytes.size()); }

std::expected<VaultKey, std::string> derive_vault_key(std::string_view passphrase,
                                                      std::span<const std::uint8_t> salt) {
  // Bytes that are not UTF-8 are not characters, so they cannot make up the ten.
  if (!base::is_valid_utf8(passphrase) ||
      base::count_scalar_values(passphrase) < vault_min_passphrase_chars) {
    // The count is of characters, not bytes: nine letters of two bytes each make 18 bytes and are
    // still refused.
    return std::unexpected(std::string(text::short_passphrase));
  }
  // The key is derived straight into this object, so no second buffer is left to wipe.
  VaultKey key;
  kdf::pbkdf2_hmac_sha256(
      {reinterpret_cast<const std::uint8_t*>(passphrase.data()), passphrase.size()}, salt,
      vault_kdf_iterations, key.bytes());
  return key;
}

struct DocumentSealer::Context {
  CipherContext cipher;
};

DocumentSealer::DocumentSealer(std::unique_ptr<Context> context, std::string salt, std::string iv)
    : m_context(std::move(context)), m_salt_text(std::move(salt)), m_iv_text(std::move(iv)) {}
// Defaulted here rather than in the header because unique_ptr needs the complete Context to
// destroy it.
DocumentSealer::DocumentSealer(DocumentSealer&&) noexcept = default;
DocumentSealer::~DocumentSealer() = default;

std::expected<DocumentSealer, std::string> DocumentSealer::start(std::string_view passphrase) {
  std::array<std::uint8_t, vault_salt_len> salt{};
  std::array<std::uint8_t, vault_iv_len> iv{};
  // Salt and IV are drawn anew for each document, since GCM loses its protection when a key and IV
  // pair is used twice.
  if (auto drawn = fill_secure_random(salt); !drawn) return std::unexpected(drawn.error());
  if (auto drawn = fill_secure_random(iv); !drawn) return std::unexpected(drawn.error());
  auto key = derive_vault_key(passphrase, salt);
  if (!key) return std::unexpected(key.error());
  auto context = std::make_unique<Context>();
  // The context keeps its own key schedule, so the key can be wiped when this function returns.
  context->cipher = make_gcm(*key, iv, true);
  if (!context->cipher) return std::unexpected(std::string(text::seal_setup_failed));
  return DocumentSealer(std::move(context), base64_encode(salt), base64_encode(iv));
}

std::expected<void, std::string> DocumentSealer::update(std::span<const std::uint8_t> in,
                                                        std::span<std::uint8_t> out) {
  // The total covers all chunks so far and is raised before the test, so the chunk that crosses 64
  // GiB is refused before any of it is encrypted, and later chunks are refused too.
  m_length += in.size();
  if (m_length > vault_max_plaintext || !gcm_update(m_context->cipher.get(), in, out)) {
    return std::unexpected(std::string(text::seal_failed));
  }
  return {};
}

std::expected<GcmTag, std::string> DocumentSealer::finish() {
  int written = 0;
  std::uint8_t unused[16];
  GcmTag tag{};
  // The tag exists only after the final call, so the order of these conditions matters. GCM has no
  // padding, hence the final call must write nothing.
  if (EVP_EncryptFinal_ex(m_context->cipher.get(), unused, &written) != 1 || written != 0 ||
      EVP_CIPHER_CTX_ctrl(m_context->cipher.get(), EVP_CTRL_GCM_GET_TAG, vault_tag_len,
                          tag.data()) != 1) {
    return std::unexpected(std::string(text::seal_failed));
  }
  return tag;
}

struct DocumentOpener::Context {
  CipherContext cipher;
  // Kept so that restart() can begin the same message again.
  std::array<std::uint8_t, vault_iv_len> iv{};
};

DocumentOpener::DocumentOpener(std::unique_ptr<Context> context) : m_context(std::move(context)) {}
DocumentOpener::DocumentOpener(DocumentOpener&&) noexcept = default;
DocumentOpener::~DocumentOpener() = default;

std::expected<DocumentOpener, std::string> DocumentOpener::start(std::string_view passphrase,
                                                                 std::string_view salt_text,
                                                                 std::string_view iv_text) {
  const auto salt = base64_decode(salt_text);
  if (!salt) return std::unexpected(std::string(text::bad_salt));
  const auto iv = base64_decode(iv_text);
  if (!iv) return std::unexpected(std::string(text::bad_iv));
  auto key = derive_vault_key(passphrase, *salt);
  if (!key) return std::unexpected(key.error());
  // The cipher is set up with a zero IV first, so that a bad IV length is
  // reported only after the set-up has been checked.
  const std::array<std::uint8_t, vault_iv_len> zero_iv{};
  auto context = std::make_unique<Context>();
  context->cipher = make_gcm(*key, zero_iv, false);
  if (!context->cipher) return std::unexpected(std::string(text::open_setup_failed));
  // The length is tested first, because the call reads 12 bytes whatever the vector holds. The
  // null cipher and key keep what make_gcm() has set up and replace only the IV.
  if (iv->size() != vault_iv_len ||
      EVP_DecryptInit_ex(context->cipher.get(), nullptr, nullptr, nullptr, iv->data()) != 1) {
    return std::unexpected(std::string(text::bad_iv));
  }
  std::copy(iv->begin(), iv->end(), context->iv.begin());
  return DocumentOpener(std::move(context));
}

std::expected<void, std::string> DocumentOpener::update(std::span<const std::uint8_t> in,
                                                        std::span<std::uint8_t> out) {
  // A wrong key gives no error here, only meaningless output; the mismatch shows up in finish().
  if (!gcm_update(m_context->cipher.get(), in, out)) {
    return std::unexpected(std::string(text::wrong_passphrase));
  }
  return {};
}

std::expected<void, std::string> DocumentOpener::finish(const GcmTag& tag) {
  // The control call takes a pointer to non-const data, hence the copy.
  GcmTag expected_tag = tag;
  int written = 0;
  std::uint8_t unused[16];
  // OpenSSL compares the tags with CRYPTO_memcmp, which looks at every byte.
  if (EVP_CIPHER_CTX_ctrl(m_context->cipher.get(), EVP_CTRL_GCM_SET_TAG, vault_tag_len,
                          expected_tag.data()) != 1 ||
      EVP_DecryptFinal_ex(m_context->cipher.get(), unused, &written) != 1) {
    return std::unexpected(std::string(text::wrong_passphrase));
  }
  return {};
}

// Lets a caller check the tag in one pass and use the plaintext in the next, without paying for
// the key derivation again.
std::expected<void, std::string> DocumentOpener::restart() {
  // Without a key, the call keeps the key schedule and starts a new message.
  if (EVP_DecryptInit_ex(m_context->cipher.get(), nullptr, nullptr, nullptr,
                         m_context->iv.data()) != 1) {
    return std::unexpected(std::string(text::open_setup_failed));
  }
  return {};
}

namespace detail {

std::expected<std::vector<std::uint8_t>, std::string> gcm_seal(
    const VaultKey& key, std::span<const std::uint8_t> iv,
    std::span<const std::uint8_t> plaintext) {
  if (iv.size() != vault_iv_len) return std::unexpected(std::string(text::bad_iv));
  const CipherContext context = make_gcm(key, iv, true);
  if (!context) return std::unexpected(std::string(text::seal_setup_failed));
  // The ciphertext is as long as the plaintext and the tag follows it: 100 bytes give 116, with
  // the tag at offsets 100 to 115.
  std::vector<std::uint8_t> sealed(plaintext.size() + vault_tag_len);
  int written = 0;
  std::uint8_t unused[16];
  if (!gcm_update(context.get(), plaintext, sealed) ||
      EVP_EncryptFinal_ex(context.get(), unused, &written) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, vault_tag_len,
                          sealed.data() + plaintext.size()) != 1) {
    return std::unexpected(std::string(text::seal_failed));
  }
  return sealed;
}

std::expected<std::vector<std::uint8_t>, std::string> gcm_open(
    const VaultKey& key, std::span<const std::uint8_t> iv, std::span<const std::uint8_t> sealed) {
  if (iv.size() != vault_iv_len) return std::unexpected(std::string(text::bad_iv));
  // Must come before the subtraction below, which would wrap for fewer than 16 bytes. Exactly 16
  // bytes is a sealed empty document.
  if (sealed.size() < vault_tag_len) return std::unexpected(std::string(text::wrong_passphrase));
  const CipherContext context = make_gcm(key, iv, false);
  if (!context) return std::unexpected(std::string(text::open_setup_failed));
  const std::size_t length = sealed.size() - vault_tag_len;
  std::vector<std::uint8_t> plaintext(length);
  GcmTag tag{};
  std::copy(sealed.end() - vault_tag_len, sealed.end(), tag.begin());
  int written = 0;
  std::uint8_t unused[16];
  // The expected tag has to be set before the final call, which does the comparison.
  if (!gcm_update(context.get(), sealed.first(length), plaintext) ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, vault_tag_len, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), unused, &written) != 1) {
    // The buffer already holds decrypted bytes that failed the check, so they are wiped before the
    // memory is freed.
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    return std::unexpected(std::string(text::wrong_passphrase));
  }
  return plaintext;
}

}  // namespace detail

// The lower bound also guards open_document(), which subtracts the tag length from the size.
bool sealed_length_acceptable(std::uint64_t length) {
  return length >= vault_tag_len && length <= vault_max_sealed;
}

std::expected<SealedDocument, std::string> seal_document(std::string_view passphrase,
                                                         std::span<const std::uint8_t> plaintext) {
  auto sealer = DocumentSealer::start(passphrase);
  if (!sealer) return std::unexpected(sealer.error());
  // Tested before the output is allocated, so an oversized document costs no memory; a short
  // passphrase has been reported before this point.
  if (plaintext.size() > vault_max_plaintext)
    return std::unexpected(std::string(text::seal_failed));
  SealedDocument document;
  document.sealed.resize(plaintext.size() + vault_tag_len);
  // The output is 16 bytes longer than the input, and update() leaves those last bytes untouched
  // for the tag.
  if (auto encrypted = sealer->update(plaintext, document.sealed); !encrypted) {
    return std::unexpected(encrypted.error());
  }
  auto tag = sealer->finish();
  if (!tag) return std::unexpected(tag.error());
  std::copy(tag->begin(), tag->end(), document.sealed.end() - vault_tag_len);
  document.salt = sealer->salt_text();
  document.iv = sealer->iv_text();
  return document;
}

std::expected<std::vector<std::uint8_t>, std::string> open_document(
    std::string_view passphrase, std::string_view salt_text, std::string_view iv_text,
    std::span<const std::uint8_t> sealed) {
  // Runs before the length test, so a bad salt, IV or passphrase is reported in preference to a
  // bad length.
  auto opener = DocumentOpener::start(passphrase, salt_text, iv_text);
  if (!opener) return std::unexpected(opener.error());
  if (!sealed_length_acceptable(sealed.size())) {
    return std::unexpected(std::string(text::wrong_passphrase));
  }
  const std::size_t length = sealed.size() - vault_tag_len;
  GcmTag tag{};
  std::copy(sealed.end() - vault_tag_len, sealed.end(), tag.begin());
  std::vector<std::uint8_t> plaintext(length);
  auto decrypted = opener->update(sealed.first(length), plaintext);
  // Skipped when decryption failed, so the first error is the one returned.
  if (decrypted) decrypted = opener->finish(tag);
  if (!decrypted) {
    // No byte of an unauthenticated document leaves this function.
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    return std::unexpected(decrypted.error());
  }
  return plaintext;
}

}  // namespace dervalon::vault

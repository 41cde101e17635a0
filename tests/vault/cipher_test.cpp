/*
 * Checks key derivation, AES-256-GCM sealing and the strict Base64 that carries salt and IV as
 * text. The lower layers are held to known answers from JSON files, then seal_document and
 * open_document are run against each other and against damaged input. Opening needs the passphrase
 * together with the salt and IV that sealing returned. Failures are compared by their exact text,
 * which also pins the order of the checks.
 */
#include "vault/cipher.hpp"

#include <gtest/gtest.h>

#include "support/test_data.hpp"
#include "vault/base64.hpp"

namespace dervalon::vault {
namespace {

using test::bytes_of;
using test::from_hex;
using test::to_hex;

// Sixteen characters, well above the minimum of ten, so tests that use it get past the length
// check.
constexpr std::string_view good_passphrase = "doğru parola 123";

TEST(VaultKdf, MatchesKnownAnswers) {
  const auto data = test::load_json(VAULT_TEST_DATA "/vault_kdf.json");
  for (const auto& row : data["cases"].GetArray()) {
    const std::string passphrase = row["passphrase"].GetString();
    const auto key = derive_vault_key(passphrase, from_hex(row["salt"].GetString()));
    ASSERT_TRUE(key) << passphrase;
    EXPECT_EQ(to_hex(key->bytes()), row["key"].GetString()) << passphrase;
  }
}

// The minimum of ten applies to decoded characters, not bytes, and spaces count like others. Text
// that is not valid UTF-8 is refused with the same message as a short passphrase, even when it has
// ten bytes or more.
TEST(VaultKdf, CountsUnicodeScalarValues) {
  struct Case {
    std::string passphrase;
    bool accepted;
  };
  const Case cases[] = {
      {"0123456789", true},
      {"012345678", false},
      {"şşşşşşşşş", false},                                           // 18 bytes, 9 characters
      {"ışığı gör1", true},                                           // 10 characters
      {"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600", false},  // 20 bytes, 5 characters
      {"         ", false},                                           // nine spaces
      {"          ", true},                                           // ten spaces
      {std::string(10, '\xFF'), false},                               // ten bytes, no characters
      {"0123456789\xC3", false},                                      // a cut character
  };
  for (const Case& c : cases) {
    // Sixteen zero bytes serve as the salt, since acceptance here depends on the passphrase alone.
    const auto key = derive_vault_key(c.passphrase, std::vector<std::uint8_t>(16));
    EXPECT_EQ(key.has_value(), c.accepted) << c.passphrase;
    if (!c.accepted) {
      EXPECT_EQ(key.error(), text::short_passphrase);
    }
  }
}

TEST(Gcm, MatchesKnownAnswers) {
  const auto data = test::load_json(VAULT_TEST_DATA "/aes256_gcm.json");
  for (const auto& row : data["cases"].GetArray()) {
    const auto key_bytes = from_hex(row["key"].GetString());
    // VaultKey takes a span of fixed length, so each key in the data file must have 32 bytes.
    const VaultKey key(std::span<const std::uint8_t, vault_key_len>(key_bytes.data(), 32));
    const auto iv = from_hex(row["iv"].GetString());
    const auto plaintext = from_hex(row["plaintext"].GetString());
    // A sealed buffer is the ciphertext with the tag directly behind it, and gcm_open expects the
    // same layout.
    const std::string expected =
        std::string(row["ciphertext"].GetString()) + row["tag"].GetString();

    const auto sealed = detail::gcm_seal(key, iv, plaintext);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(to_hex(*sealed), expected);
    const auto opened = detail::gcm_open(key, iv, *sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, plaintext);
  }
}

TEST(SealDocument, RoundTripsAndUsesFreshSaltAndIv) {
  // The lengths lie around the 16-byte AES block; 0 leaves a sealed buffer that is nothing but the
  // tag.
  for (const std::size_t length : {0u, 1u, 15u, 16u, 17u, 100'000u}) {
    std::vector<std::uint8_t> document(length);
    for (std::size_t i = 0; i < length; ++i) document[i] = static_cast<std::uint8_t>(i * 7);
    const auto first = seal_document(good_passphrase, document);
    const auto second = seal_document(good_passphrase, document);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->sealed.size(), length + vault_tag_len);
    // 16 salt bytes make 24 Base64 characters ending in "==", because 16 = 5 * 3 + 1. The 12 IV
    // bytes divide evenly by three and make 16 characters without padding.
    EXPECT_EQ(first->salt.size(), 24u);
    EXPECT_TRUE(first->salt.ends_with("=="));
    EXPECT_EQ(first->iv.size(), 16u);
    EXPECT_NE(first->salt, second->salt);
    // Reusing an IV under one key breaks GCM, so sealing the same document twice must not repeat
    // it.
    EXPECT_NE(first->iv, second->iv);
    EXPECT_NE(first->sealed, second->sealed);
    const auto opened = open_document(good_passphrase, first->salt, first->iv, first->sealed);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, document);
  }
}

TEST(OpenDocument, RejectsWrongPassphraseAndAnyFlippedBit) {
  const auto document = bytes_of("gizli belge içeriği, otuz iki baytı aşan bir metin");
  const auto sealed = seal_document(good_passphrase, document);
  ASSERT_TRUE(sealed);

  // The last two differ from the right passphrase by one space at either end: passphrases are not
  // trimmed.
  for (const std::string_view wrong :
       {"yanlış parola 123", "doğru parola 123 ", " doğru parola 123"}) {
    const auto opened = open_document(wrong, sealed->salt, sealed->iv, sealed->sealed);
    ASSERT_FALSE(opened) << wrong;
    EXPECT_EQ(opened.error(), text::wrong_passphrase);
  }
  // One flipped bit in the first and last ciphertext byte and in the tag.
  for (const std::size_t position :
       {std::size_t{0}, document.size() - 1, sealed->sealed.size() - 1}) {
    auto damaged = sealed->sealed;
    damaged[position] ^= 0x01;
    const auto opened = open_document(good_passphrase, sealed->salt, sealed->iv, damaged);
    ASSERT_FALSE(opened) << position;
    // A damaged record gives the same text as a wrong passphrase, since a failed tag check cannot
    // tell the two apart.
    EXPECT_EQ(opened.error(), text::wrong_passphrase);
  }
  // Shorter than a 16-byte tag, so there is nothing to verify; it must still end in the ordinary
  // error.
  const std::vector<std::uint8_t> too_short(15);
  EXPECT_EQ(open_document(good_passphrase, sealed->salt, sealed->iv, too_short).error(),
            text::wrong_passphrase);
}

TEST(OpenDocument, ChecksInOrder) {
  const auto sealed = seal_document(good_passphrase, bytes_of("x"));
  ASSERT_TRUE(sealed);
  // Drops the "==" from the 24 characters, which strict decoding refuses.
  const std::string cut_salt = sealed->salt.substr(0, 22);
  // Valid Base64 of the wrong length: an IV must decode to 12 bytes, not merely decode.
  const std::string eight_byte_iv = base64_encode(std::vector<std::uint8_t>(8));
  struct Case {
    std::string passphrase, salt, iv, expected;
  };
  // The first three rows share a passphrase that is too short and repair one fault at a time,
  // which shows the order: salt, then IV, then passphrase. The data() calls rely on
  // good_passphrase viewing a whole, null-terminated literal.
  const Case cases[] = {
      {"kısa", cut_salt, sealed->iv, text::bad_salt},
      {"kısa", sealed->salt, "not base64!", text::bad_iv},
      {"kısa", sealed->salt, sealed->iv, text::short_passphrase},
      {good_passphrase.data(), sealed->salt.substr(0, 12) + "\n" + sealed->salt.substr(12),
       sealed->iv, text::bad_salt},
      {good_passphrase.data(), sealed->salt, eight_byte_iv, text::bad_iv},
  };
  for (const Case& c : cases) {
    const auto opened = open_document(c.passphrase, c.salt, c.iv, sealed->sealed);
    ASSERT_FALSE(opened) << c.salt << " " << c.iv;
    EXPECT_EQ(opened.error(), c.expected);
  }
}

TEST(OpenDocument, UsesASaltOfAnyLengthAsGiven) {
  // A record whose salt decodes to 8 bytes opens only what was sealed with it.
  const std::vector<std::uint8_t> salt(8, 0xAB);
  const std::vector<std::uint8_t> iv(12, 0x01);
  // Derives the key and seals directly, because seal_document picks its own 16-byte salt and could
  // not produce such a record.
  const auto key = derive_vault_key(good_passphrase, salt);
  ASSERT_TRUE(key);
  const auto sealed = detail::gcm_seal(*key, iv, bytes_of("kısa tuz"));
  ASSERT_TRUE(sealed);
  const auto opened =
      open_document(good_passphrase, base64_encode(salt), base64_encode(iv), *sealed);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, bytes_of("kısa tuz"));
}

TEST(Base64, DecodesStrictly) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> bytes;
  };
  // In "Zh==" the "h" is 33, binary 100001, and its low four bits belong to no byte, so they must
  // be zero as in "g", 32. In "Zm9=" the "9" is 61, binary 111101, where the low two bits must be
  // zero as in "8", 60.
  const Case cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {"Zg", std::nullopt},      // padding cut off
      {"Zg=", std::nullopt},     // padding short
      {"Zg===", std::nullopt},   // surplus padding
      {"Zh==", std::nullopt},    // unused bits set
      {"Zm9=", std::nullopt},    // unused bits set
      {"Zm 9v", std::nullopt},   // white space
      {"Zm9v\n", std::nullopt},  // line break
      {"Zm-_", std::nullopt},    // URL-safe alphabet
      {"Z=g=", std::nullopt},    // padding inside
      {"====", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto decoded = base64_decode(c.text);
    ASSERT_EQ(decoded.has_value(), c.bytes.has_value()) << c.text;
    if (decoded) {
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes);
      // Each accepted text is the one encoding of its bytes, so encoding again must give it back
      // exactly.
      EXPECT_EQ(base64_encode(*decoded), c.text);
    }
  }
}

}  // namespace
}  // namespace dervalon::vault

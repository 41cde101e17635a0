// Tests of PBKDF2-HMAC-SHA256 on every path: the RFC 7914 known answers, a randomized
// cross-check against OpenSSL's PKCS5_PBKDF2_HMAC, and the raw compression against OpenSSL's
// SHA-256.
#include "vault/kdf/pbkdf2_sha256.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace kdf = dervalon::vault::kdf;
using Bytes = std::vector<std::uint8_t>;

// Which entry point a test drives: the overload that picks the backend itself, or one of the
// two backends forced.
enum class Path { automatic, portable, sha_ni };

std::string path_name(const testing::TestParamInfo<Path>& info) {
  switch (info.param) {
    case Path::automatic:
      return "automatic";
    case Path::portable:
      return "portable";
    case Path::sha_ni:
      return "sha_ni";
  }
  return "unknown";
}

kdf::Sha256Backend backend_of(Path path) {
  switch (path) {
    case Path::portable:
      return kdf::Sha256Backend::portable;
    case Path::sha_ni:
      return kdf::Sha256Backend::sha_ni;
    case Path::automatic:
      break;
  }
  return kdf::fastest_backend();
}

std::string to_hex(const Bytes& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// Parses lower- or upper-case hex; returns false on an odd length or a non-hex character.
bool from_hex(const std::string& text, Bytes& bytes) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = nibble(text[i]);
    const int low = nibble(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return true;
}

Bytes openssl_pbkdf2(const Bytes& password, const Bytes& salt, std::uint32_t iterations,
                     std::size_t length) {
  static const std::uint8_t empty = 0;
  Bytes out(length);
  const int ok =
      PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.empty() ? &empty : password.data()),
                        static_cast<int>(password.size()), salt.empty() ? &empty : salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(length), out.data());
  EXPECT_EQ(ok, 1) << "OpenSSL's PKCS5_PBKDF2_HMAC failed";
  return out;
}

class Sha256PathTest : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (GetParam() == Path::sha_ni && !kdf::sha_ni_available()) {
      GTEST_SKIP() << "This processor lacks the x86 SHA extensions (or SSSE3/SSE4.1), or this "
                      "build does not contain them: the SHA-NI path is NOT tested here.";
    }
  }

  Bytes derive(const Bytes& password, const Bytes& salt, std::uint32_t iterations,
               std::size_t length) const {
    Bytes out(length);
    if (GetParam() == Path::automatic) {
      kdf::pbkdf2_hmac_sha256(password, salt, iterations, out);
    } else {
      kdf::pbkdf2_hmac_sha256(backend_of(GetParam()), password, salt, iterations, out);
    }
    return out;
  }
};

INSTANTIATE_TEST_SUITE_P(Paths, Sha256PathTest,
                         testing::Values(Path::automatic, Path::portable, Path::sha_ni), path_name);

TEST_P(Sha256PathTest, MatchesRfc7914KnownAnswers) {
  std::ifstream file(DERVALON_KDF_KNOWN_ANSWERS);
  ASSERT_TRUE(file) << "cannot open " << DERVALON_KDF_KNOWN_ANSWERS;
  std::string line;
  int line_number = 0;
  int vectors = 0;
  while (std::getline(file, line)) {
    ++line_number;
    if (line.empty() || line[0] == '#') continue;
    SCOPED_TRACE(std::string(DERVALON_KDF_KNOWN_ANSWERS) + ":" + std::to_string(line_number));
    std::istringstream fields(line);
    std::string password_hex, salt_hex, key_hex;
    std::uint32_t iterations = 0;
    ASSERT_TRUE(fields >> password_hex >> salt_hex >> iterations >> key_hex) << "malformed line";
    Bytes password, salt, expected;
    ASSERT_TRUE(from_hex(password_hex, password) && from_hex(salt_hex, salt) &&
                from_hex(key_hex, expected))
        << "malformed hex";
    ASSERT_GE(iterations, 1U);
    EXPECT_EQ(to_hex(derive(password, salt, iterations, expected.size())), key_hex);
    ++vectors;
  }
  // Both vectors of RFC 7914 section 11; fewer means the file was damaged or cut short.
  EXPECT_EQ(vectors, 2);
}

// Passwords of 0-200 bytes cross the 64-byte HMAC block boundary (where the key is hashed
// first); salts of 0-100 bytes move the end of the first inner message (64 + salt + 4 bytes)
// across the padding boundaries; output lengths of 1-100 bytes take up to four PBKDF2 blocks.
TEST_P(Sha256PathTest, MatchesOpenSslOnRandomInputs) {
  std::uint64_t seed = 0x6a5d39eae116586dULL;
  if (const char* text = std::getenv("DERVALON_KDF_TEST_SEED")) {
    seed = std::strtoull(text, nullptr, 0);
  }
  std::mt19937_64 random(seed);
  auto random_bytes = [&random](std::size_t count) {
    Bytes bytes(count);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
  };
  static constexpr std::uint32_t larger_counts[] = {64, 1000, 4097};
  static constexpr std::uint8_t guard = 0xa5;

  for (std::size_t k = 0; k < 2 * 201; ++k) {
    const std::size_t password_length = k % 201;
    const std::size_t salt_length = k % 101;
    const std::uint32_t iterations =
        k % 25 == 24 ? larger_counts[(k / 25) % 3] : static_cast<std::uint32_t>(1 + k % 5);
    const std::size_t length = k % 3 == 0 ? 32 : 1 + random() % 100;
    const Bytes password = random_bytes(password_length);
    const Bytes salt = random_bytes(salt_length);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (set DERVALON_KDF_TEST_SEED to repeat), case " +
                 std::to_string(k) + ": password " + std::to_string(password_length) +
                 " bytes, salt " + std::to_string(salt_length) + " bytes, " +
                 std::to_string(iterations) + " iterations, " + std::to_string(length) +
                 " bytes out");

    // Guard bytes on both sides catch a write outside the requested output.
    Bytes buffer(length + 32, guard);
    const std::span<std::uint8_t> out(buffer.data() + 16, length);
    if (GetParam() == Path::automatic) {
      kdf::pbkdf2_hmac_sha256(password, salt, iterations, out);
    } else {
      kdf::pbkdf2_hmac_sha256(backend_of(GetParam()), password, salt, iterations, out);
    }
    const Bytes actual(out.begin(), out.end());
    ASSERT_EQ(to_hex(actual), to_hex(openssl_pbkdf2(password, salt, iterations, length)));
    for (std::size_t i = 0; i < 16; ++i) {
      ASSERT_EQ(buffer[i], guard) << "write before the output at offset " << i;
      ASSERT_EQ(buffer[16 + length + i], guard) << "write after the output at offset " << i;
    }
  }
}

// The parameters the vault uses: 310,000 iterations and a 32-byte key, with a passphrase
// inside one block and one longer than a block.
TEST_P(Sha256PathTest, MatchesOpenSslAtVaultParameters) {
  struct Case {
    const char* password;
    const char* salt_hex;
  };
  static constexpr Case cases[] = {
      {"correct horse battery staple", "000102030405060708090a0b0c0d0e0f"},
      {"şifre kasası için uzun bir parola: bu cümle altmış dört bayttan uzundur.",
       "f0e1d2c3b4a5968778695a4b3c2d1e0f"},
  };
  for (const Case& c : cases) {
    const std::string text(c.password);
    const Bytes password(text.begin(), text.end());
    Bytes salt;
    ASSERT_TRUE(from_hex(c.salt_hex, salt));
    SCOPED_TRACE("password of " + std::to_string(password.size()) + " bytes");
    EXPECT_EQ(to_hex(derive(password, salt, 310000, 32)),
              to_hex(openssl_pbkdf2(password, salt, 310000, 32)));
  }
}

// The raw compression, padded by hand as FIPS 180-4 section 5.1.1 prescribes, must give
// SHA-256 digests equal to OpenSSL's for messages of 0-300 bytes (up to five blocks per call).
TEST_P(Sha256PathTest, CompressBlocksMatchesOpenSslSha256) {
  std::mt19937_64 random(0x3c6ef372a54ff53aULL);
  for (std::size_t length = 0; length <= 300; ++length) {
    Bytes message(length);
    for (auto& b : message) b = static_cast<std::uint8_t>(random());
    SCOPED_TRACE("message of " + std::to_string(length) + " bytes");

    Bytes padded = message;
    padded.push_back(0x80);
    while (padded.size() % 64 != 56) padded.push_back(0);
    const std::uint64_t bits = std::uint64_t{length} * 8;
    for (int shift = 56; shift >= 0; shift -= 8) {
      padded.push_back(static_cast<std::uint8_t>(bits >> shift));
    }

    std::array<std::uint32_t, 8> state;
    std::copy(std::begin(kdf::sha256_initial_state), std::end(kdf::sha256_initial_state),
              state.begin());
    kdf::compress_blocks(backend_of(GetParam()), state, padded);
    Bytes digest;
    for (const std::uint32_t word : state) {
      for (int shift = 24; shift >= 0; shift -= 8) {
        digest.push_back(static_cast<std::uint8_t>(word >> shift));
      }
    }

    Bytes expected(SHA256_DIGEST_LENGTH);
    SHA256(message.data(), message.size(), expected.data());
    ASSERT_EQ(to_hex(digest), to_hex(expected));
  }
}

// The CPUID check must agree with the flags the Linux kernel reports for the same processor.
TEST(Sha256Backend, DetectionAgreesWithProcCpuinfo) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
  }
  if (line.empty()) {
    GTEST_SKIP() << "/proc/cpuinfo has no flags line here; detection not cross-checked";
  }
  std::istringstream words(line.substr(line.find(':') + 1));
  bool sha = false, ssse3 = false, sse41 = false;
  for (std::string flag; words >> flag;) {
    sha = sha || flag == "sha_ni";
    ssse3 = ssse3 || flag == "ssse3";
    sse41 = sse41 || flag == "sse4_1";
  }
#if defined(__x86_64__)
  EXPECT_EQ(kdf::sha_ni_available(), sha && ssse3 && sse41);
#else
  EXPECT_FALSE(kdf::sha_ni_available());
#endif
}

}  // namespace

// PBKDF2-HMAC-SHA256 driver: HMAC key set-up (RFC 2104), the first iteration over the salt and
// block index (RFC 8018 section 5.2), and the choice of compression backend.
#include "vault/kdf/pbkdf2_sha256.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

#include "vault/kdf/sha256_backends.hpp"

#if DERVALON_KDF_HAVE_SHA_NI
#include <cpuid.h>
#endif

namespace dervalon::vault::kdf {
namespace {

constexpr std::size_t block_size = 64;
constexpr std::size_t digest_size = 32;

bool detect_sha_ni() noexcept {
#if DERVALON_KDF_HAVE_SHA_NI
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
    return false;
  }
  const bool ssse3 = (ecx & (1U << 9)) != 0;
  const bool sse41 = (ecx & (1U << 19)) != 0;
  // Leaf 7, sub-leaf 0: EBX bit 29 is the SHA extensions.
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
    return false;
  }
  const bool sha = (ebx & (1U << 29)) != 0;
  return ssse3 && sse41 && sha;
#else
  return false;
#endif
}

// An unavailable sha_ni request is a caller error; release builds run the portable backend,
// which gives the same bytes, rather than execute instructions the processor lacks.
Sha256Backend usable(Sha256Backend backend) noexcept {
  if (backend == Sha256Backend::sha_ni && !sha_ni_available()) {
    assert(!"sha_ni requested but not available");
    return Sha256Backend::portable;
  }
  return backend;
}

void compress(Sha256Backend backend, std::uint32_t state[8], const std::uint8_t* blocks,
              std::size_t count) noexcept {
#if DERVALON_KDF_HAVE_SHA_NI
  if (backend == Sha256Backend::sha_ni) {
    detail::compress_blocks_sha_ni(state, blocks, count);
    return;
  }
#endif
  (void)backend;
  detail::compress_blocks_portable(state, blocks, count);
}

void iterate(Sha256Backend backend, const std::uint32_t inner[8], const std::uint32_t outer[8],
             std::uint32_t u[8], std::uint32_t t[8], std::uint32_t rounds) noexcept {
#if DERVALON_KDF_HAVE_SHA_NI
  if (backend == Sha256Backend::sha_ni) {
    detail::iterate_sha_ni(inner, outer, u, t, rounds);
    return;
  }
#endif
  (void)backend;
  detail::iterate_portable(inner, outer, u, t, rounds);
}

void store_be32(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// SHA-256 over a message that continues from a given state (FIPS 180-4 sections 5.1.1 and
// 6.2), used for the one-off hashes: a long HMAC key and the first iteration of each block.
// Its buffer and state are wiped on destruction.
class Sha256Stream {
 public:
  Sha256Stream(Sha256Backend backend, const std::uint32_t state[8],
               std::uint64_t bytes_before) noexcept
      : m_backend(backend), m_total(bytes_before) {
    std::copy_n(state, 8, m_state);
  }
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  ~Sha256Stream() {
    OPENSSL_cleanse(m_state, sizeof m_state);
    OPENSSL_cleanse(m_buffer, sizeof m_buffer);
  }

  void update(std::span<const std::uint8_t> data) noexcept {
    m_total += data.size();
    if (m_used != 0) {
      const std::size_t take = std::min(block_size - m_used, data.size());
      std::copy_n(data.data(), take, m_buffer + m_used);
      m_used += take;
      data = data.subspan(take);
      if (m_used < block_size) {
        return;
      }
      compress(m_backend, m_state, m_buffer, 1);
      m_used = 0;
    }
    const std::size_t whole = data.size() / block_size;
    if (whole != 0) {
      compress(m_backend, m_state, data.data(), whole);
      data = data.subspan(whole * block_size);
    }
    std::copy(data.begin(), data.end(), m_buffer);
    m_used = data.size();
  }

  // Pads the message and writes the final state words to `digest`.
  void finish(std::uint32_t digest[8]) noexcept {
    const std::uint64_t bit_length = m_total * 8;
    m_buffer[m_used++] = 0x80;
    if (m_used > block_size - 8) {
      std::fill(m_buffer + m_used, m_buffer + block_size, std::uint8_t{0});
      compress(m_backend, m_state, m_buffer, 1);
      m_used = 0;
    }
    std::fill(m_buffer + m_used, m_buffer + block_size - 8, std::uint8_t{0});
    store_be32(m_buffer + block_size - 8, static_cast<std::uint32_t>(bit_length >> 32));
    store_be32(m_buffer + block_size - 4, static_cast<std::uint32_t>(bit_length));
    compress(m_backend, m_state, m_buffer, 1);
    std::copy_n(m_state, 8, digest);
  }

 private:
  Sha256Backend m_backend;
  std::uint32_t m_state[8];
  std::uint8_t m_buffer[block_size] = {};
  std::size_t m_used = 0;
  std::uint64_t m_total;
};

// Everything that depends on the password alone, wiped on destruction.
struct HmacKey {
  std::uint32_t inner[8];  // State after compressing key XOR 0x36 (ipad).
  std::uint32_t outer[8];  // State after compressing key XOR 0x5c (opad).

  HmacKey(Sha256Backend backend, std::span<const std::uint8_t> password) noexcept {
    // RFC 2104 section 2: a key longer than the block is replaced by its hash; the key is then
    // padded with zeros to the block size.
    std::uint8_t key[block_size] = {};
    if (password.size() > block_size) {
      std::uint32_t digest[8];
      {
        Sha256Stream hash(backend, sha256_initial_state, 0);
        hash.update(password);
        hash.finish(digest);
      }
      for (std::size_t i = 0; i < 8; ++i) {
        store_be32(key + 4 * i, digest[i]);
      }
      OPENSSL_cleanse(digest, sizeof digest);
    } else {
      std::copy(password.begin(), password.end(), key);
    }

    std::uint8_t padded[block_size];
    for (std::size_t i = 0; i < block_size; ++i) {
      padded[i] = static_cast<std::uint8_t>(key[i] ^ 0x36U);
    }
    std::copy_n(sha256_initial_state, 8, inner);
    compress(backend, inner, padded, 1);
    for (std::size_t i = 0; i < block_size; ++i) {
      padded[i] = static_cast<std::uint8_t>(key[i] ^ 0x5cU);
    }
    std::copy_n(sha256_initial_state, 8, outer);
    compress(backend, outer, padded, 1);

    OPENSSL_cleanse(padded, sizeof padded);
    OPENSSL_cleanse(key, sizeof key);
  }
  HmacKey(const HmacKey&) = delete;
  HmacKey& operator=(const HmacKey&) = delete;
  ~HmacKey() {
    OPENSSL_cleanse(inner, sizeof inner);
    OPENSSL_cleanse(outer, sizeof outer);
  }
};

}  // namespace

bool sha_ni_available() noexcept {
  static const bool available = detect_sha_ni();
  return available;
}

Sha256Backend fastest_backend() noexcept {
  return sha_ni_available() ? Sha256Backend::sha_ni : Sha256Backend::portable;
}

void pbkdf2_hmac_sha256(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                        std::uint32_t iterations, std::span<std::uint8_t> out) noexcept {
  pbkdf2_hmac_sha256(fastest_backend(), password, salt, iterations, out);
}

void pbkdf2_hmac_sha256(Sha256Backend backend, std::span<const std::uint8_t> password,
                        std::span<const std::uint8_t> salt, std::uint32_t iterations,
                        std::span<std::uint8_t> out) noexcept {
  assert(iterations >= 1);
  assert(out.size() / digest_size < 0xffffffffU);
  backend = usable(backend);
  if (out.empty()) {
    return;
  }
  if (iterations == 0) {
    iterations = 1;  // Release builds treat the precondition violation as a single iteration.
  }

  const HmacKey key(backend, password);
  std::uint32_t u[8];
  std::uint32_t t[8];
  std::uint8_t block_index[4];
  std::uint8_t t_bytes[digest_size];

  // RFC 8018 section 5.2, step 3: T_i = U_1 ^ ... ^ U_c with U_1 = PRF(P, S || INT(i)).
  for (std::uint32_t index = 1; !out.empty(); ++index) {
    store_be32(block_index, index);
    {
      // Inner hash of U_1: the ipad block is already compressed into key.inner.
      Sha256Stream inner(backend, key.inner, block_size);
      inner.update(salt);
      inner.update(block_index);
      inner.finish(u);
    }
    {
      // Outer hash of U_1, over the inner digest's 32 bytes.
      std::uint8_t inner_digest[digest_size];
      for (std::size_t i = 0; i < 8; ++i) {
        store_be32(inner_digest + 4 * i, u[i]);
      }
      Sha256Stream outer(backend, key.outer, block_size);
      outer.update(inner_digest);
      outer.finish(u);
      OPENSSL_cleanse(inner_digest, sizeof inner_digest);
    }
    std::copy_n(u, 8, t);
    iterate(backend, key.inner, key.outer, u, t, iterations - 1);

    for (std::size_t i = 0; i < 8; ++i) {
      store_be32(t_bytes + 4 * i, t[i]);
    }
    const std::size_t take = std::min(digest_size, out.size());
    std::copy_n(t_bytes, take, out.begin());
    out = out.subspan(take);
  }

  OPENSSL_cleanse(u, sizeof u);
  OPENSSL_cleanse(t, sizeof t);
  OPENSSL_cleanse(t_bytes, sizeof t_bytes);
}

void compress_blocks(Sha256Backend backend, std::span<std::uint32_t, 8> state,
                     std::span<const std::uint8_t> blocks) noexcept {
  assert(blocks.size() % block_size == 0);
  compress(usable(backend), state.data(), blocks.data(), blocks.size() / block_size);
}

}  // namespace dervalon::vault::kdf

// Portable SHA-256 compression (FIPS 180-4 section 6.2.2) and the PBKDF2 iteration loop built
// on it.
#include <openssl/crypto.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "vault/kdf/sha256_backends.hpp"

namespace dervalon::vault::kdf::detail {
namespace {

// The functions of FIPS 180-4 section 4.1.2.
constexpr std::uint32_t big_sigma0(std::uint32_t x) noexcept {
  return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22);
}
constexpr std::uint32_t big_sigma1(std::uint32_t x) noexcept {
  return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25);
}
constexpr std::uint32_t small_sigma0(std::uint32_t x) noexcept {
  return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3);
}
constexpr std::uint32_t small_sigma1(std::uint32_t x) noexcept {
  return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10);
}
constexpr std::uint32_t choose(std::uint32_t x, std::uint32_t y, std::uint32_t z) noexcept {
  return (x & y) ^ (~x & z);
}
constexpr std::uint32_t majority(std::uint32_t x, std::uint32_t y, std::uint32_t z) noexcept {
  return (x & y) ^ (x & z) ^ (y & z);
}

// One compression: out = in + the 64 rounds over `message`. `out` may be the same array as
// the first eight words of `message`, which is how the iteration loop feeds each digest back
// as the next message without copying it anywhere else. The message schedule is kept as a
// rolling window of 16 words.
inline void compress(const std::uint32_t in[8], const std::uint32_t message[16],
                     std::uint32_t out[8]) noexcept {
  std::uint32_t w[16];
  for (std::size_t i = 0; i < 16; ++i) {
    w[i] = message[i];
  }
  std::uint32_t a = in[0], b = in[1], c = in[2], d = in[3];
  std::uint32_t e = in[4], f = in[5], g = in[6], h = in[7];
#pragma GCC unroll 64
  for (std::size_t t = 0; t < 64; ++t) {
    if (t >= 16) {
      w[t & 15] += small_sigma1(w[(t - 2) & 15]) + w[(t - 7) & 15] + small_sigma0(w[(t - 15) & 15]);
    }
    const std::uint32_t t1 =
        h + big_sigma1(e) + choose(e, f, g) + sha256_round_constants[t] + w[t & 15];
    const std::uint32_t t2 = big_sigma0(a) + majority(a, b, c);
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  out[0] = in[0] + a;
  out[1] = in[1] + b;
  out[2] = in[2] + c;
  out[3] = in[3] + d;
  out[4] = in[4] + e;
  out[5] = in[5] + f;
  out[6] = in[6] + g;
  out[7] = in[7] + h;
}

inline std::uint32_t load_be32(const std::uint8_t* p) noexcept {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

}  // namespace

void compress_blocks_portable(std::uint32_t state[8], const std::uint8_t* blocks,
                              std::size_t count) noexcept {
  std::uint32_t message[16];
  for (std::size_t n = 0; n < count; ++n, blocks += 64) {
    for (std::size_t i = 0; i < 16; ++i) {
      message[i] = load_be32(blocks + 4 * i);
    }
    compress(state, message, state);
  }
}

void iterate_portable(const std::uint32_t inner[8], const std::uint32_t outer[8],
                      std::uint32_t u[8], std::uint32_t t[8], std::uint32_t rounds) noexcept {
  // Words 0-7 carry the digest from one compression to the next; words 8-15 never change.
  std::uint32_t message[16] = {
      u[0],
      u[1],
      u[2],
      u[3],
      u[4],
      u[5],
      u[6],
      u[7],
      short_message_padding_first,
      0,
      0,
      0,
      0,
      0,
      0,
      short_message_bit_length,
  };
  for (std::uint32_t r = 0; r < rounds; ++r) {
    compress(inner, message, message);
    compress(outer, message, message);
    for (std::size_t i = 0; i < 8; ++i) {
      t[i] ^= message[i];
    }
  }
  for (std::size_t i = 0; i < 8; ++i) {
    u[i] = message[i];
  }
  // The caller wipes `u` and `t`; the local copy of the digest is wiped here.
  OPENSSL_cleanse(message, sizeof message);
}

}  // namespace dervalon::vault::kdf::detail

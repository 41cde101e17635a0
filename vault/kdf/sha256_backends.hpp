// Internal interface between the PBKDF2 driver and the two SHA-256 compression backends.
// Kept free of standard-library templates on purpose: the SHA-extensions backend is compiled
// with extra instruction-set flags, and any inline template it instantiated could be merged by
// the linker with the copy used elsewhere, carrying those instructions into code that runs
// before the processor check.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dervalon::vault::kdf::detail {

// Compresses `count` consecutive 64-byte blocks (message words read big-endian) into `state`
// (FIPS 180-4 section 6.2.2, steps 1 to 4 for each block).
void compress_blocks_portable(std::uint32_t state[8], const std::uint8_t* blocks,
                              std::size_t count) noexcept;
void compress_blocks_sha_ni(std::uint32_t state[8], const std::uint8_t* blocks,
                            std::size_t count) noexcept;

// Runs `rounds` further PBKDF2 iterations of one output block (RFC 8018 section 5.2, step 3).
// `inner` and `outer` are the SHA-256 states after compressing the HMAC key XOR ipad and the
// key XOR opad. On entry `u` holds U_j as eight state words and `t` the XOR of U_1..U_j; on
// return `u` holds U_(j+rounds) and `t` the XOR of U_1..U_(j+rounds).
//
// Every iteration is two compressions of a 32-byte message that follows a 64-byte key block:
// the message words are the previous digest's state words as they are, followed by the
// constant padding words 0x80000000, six zeros and the bit length 768.
void iterate_portable(const std::uint32_t inner[8], const std::uint32_t outer[8],
                      std::uint32_t u[8], std::uint32_t t[8], std::uint32_t rounds) noexcept;
void iterate_sha_ni(const std::uint32_t inner[8], const std::uint32_t outer[8], std::uint32_t u[8],
                    std::uint32_t t[8], std::uint32_t rounds) noexcept;

// The padding words of a 32-byte message that follows one 64-byte block: a single 1 bit, then
// zeros, then the message length of (64 + 32) * 8 = 768 bits (FIPS 180-4 section 5.1.1).
inline constexpr std::uint32_t short_message_padding_first = 0x80000000U;
inline constexpr std::uint32_t short_message_bit_length = 768U;

// The SHA-256 round constants K of FIPS 180-4 section 4.2.2.
alignas(16) inline constexpr std::uint32_t sha256_round_constants[64] = {
    0x428a2f98U, 0x71374491U, 0xb5c0fbcfU, 0xe9b5dba5U, 0x3956c25bU, 0x59f111f1U, 0x923f82a4U,
    0xab1c5ed5U, 0xd807aa98U, 0x12835b01U, 0x243185beU, 0x550c7dc3U, 0x72be5d74U, 0x80deb1feU,
    0x9bdc06a7U, 0xc19bf174U, 0xe49b69c1U, 0xefbe4786U, 0x0fc19dc6U, 0x240ca1ccU, 0x2de92c6fU,
    0x4a7484aaU, 0x5cb0a9dcU, 0x76f988daU, 0x983e5152U, 0xa831c66dU, 0xb00327c8U, 0xbf597fc7U,
    0xc6e00bf3U, 0xd5a79147U, 0x06ca6351U, 0x14292967U, 0x27b70a85U, 0x2e1b2138U, 0x4d2c6dfcU,
    0x53380d13U, 0x650a7354U, 0x766a0abbU, 0x81c2c92eU, 0x92722c85U, 0xa2bfe8a1U, 0xa81a664bU,
    0xc24b8b70U, 0xc76c51a3U, 0xd192e819U, 0xd6990624U, 0xf40e3585U, 0x106aa070U, 0x19a4c116U,
    0x1e376c08U, 0x2748774cU, 0x34b0bcb5U, 0x391c0cb3U, 0x4ed8aa4aU, 0x5b9cca4fU, 0x682e6ff3U,
    0x748f82eeU, 0x78a5636fU, 0x84c87814U, 0x8cc70208U, 0x90befffaU, 0xa4506cebU, 0xbef9a3f7U,
    0xc67178f2U,
};

}  // namespace dervalon::vault::kdf::detail

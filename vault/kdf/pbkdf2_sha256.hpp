// PBKDF2 (RFC 8018 section 5.2) with HMAC-SHA256 (RFC 2104 over SHA-256 of FIPS 180-4) as
// its pseudo-random function.
//
// Contract:
// - `password` and `salt` may have any length, zero included. A password longer than the
//   64-byte SHA-256 block is replaced by its SHA-256 digest, as HMAC prescribes.
// - `iterations` must be at least 1 (the first HMAC round counts as one iteration).
// - `out` may have any length up to (2^32 - 1) * 32 bytes; it is filled completely with the
//   first out.size() bytes of the derived key. An empty `out` is left as it is.
// - Preconditions are asserted in debug builds. The functions cannot fail and throw nothing.
// - `out` must not overlap `password` or `salt`.
// - Intermediate key material (the padded HMAC keys, their states, every U_i and the running
//   XOR) is wiped before returning.
//
// Cost: the inner and outer HMAC states are computed once per derived block, after which every
// further iteration costs exactly two SHA-256 block compressions.
//
// Thread safety: every function may be called from any number of threads at once. The only
// process-wide state is the result of the processor feature check, made once on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace dervalon::vault::kdf {

// The SHA-256 compression that runs the iterations.
enum class Sha256Backend {
  portable,  // Plain C++; runs everywhere.
  sha_ni,    // x86 SHA extensions (with SSSE3 and SSE4.1); only where sha_ni_available().
};

// True when the processor has the x86 SHA extensions together with SSSE3 and SSE4.1, and this
// build contains the code that uses them. Checked once per process.
[[nodiscard]] bool sha_ni_available() noexcept;

// The fastest backend available on this processor: sha_ni when available, portable otherwise.
[[nodiscard]] Sha256Backend fastest_backend() noexcept;

// Derives out.size() bytes with the fastest backend.
void pbkdf2_hmac_sha256(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                        std::uint32_t iterations, std::span<std::uint8_t> out) noexcept;

// Derives out.size() bytes with the given backend. Both backends give identical bytes.
// Precondition: backend is portable, or sha_ni_available() is true (asserted in debug builds;
// in release builds an unavailable sha_ni falls back to the portable backend).
void pbkdf2_hmac_sha256(Sha256Backend backend, std::span<const std::uint8_t> password,
                        std::span<const std::uint8_t> salt, std::uint32_t iterations,
                        std::span<std::uint8_t> out) noexcept;

// The SHA-256 initial hash value H(0) of FIPS 180-4 section 5.3.3.
inline constexpr std::uint32_t sha256_initial_state[8] = {
    0x6a09e667U, 0xbb67ae85U, 0x3c6ef372U, 0xa54ff53aU,
    0x510e527fU, 0x9b05688cU, 0x1f83d9abU, 0x5be0cd19U,
};

// The raw SHA-256 compression of FIPS 180-4 section 6.2.2, applied to each 64-byte block of
// `blocks` in turn (message words read big-endian), updating `state`. No padding is added.
// Precondition: blocks.size() is a multiple of 64; the same backend rule as above applies.
void compress_blocks(Sha256Backend backend, std::span<std::uint32_t, 8> state,
                     std::span<const std::uint8_t> blocks) noexcept;

}  // namespace dervalon::vault::kdf

// SHA-256 compression on the x86 SHA extensions (SHA256RNDS2, SHA256MSG1, SHA256MSG2) with
// SSSE3 and SSE4.1, and the PBKDF2 iteration loop built on it.
//
// This file alone is compiled with -msha -msse4.1 -mssse3. Nothing in it may run before
// sha_ni_available() has confirmed the instructions, so it includes no standard-library header
// that could instantiate shared inline code (see sha256_backends.hpp).
//
// Register layout: SHA256RNDS2 keeps the eight working variables in two registers, ABEF
// (lanes 0..3 = f, e, b, a) and CDGH (lanes 0..3 = h, g, d, c). Message registers hold four
// consecutive schedule words W[t..t+3] in lanes 0..3.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "vault/kdf/sha256_backends.hpp"

#define DERVALON_KDF_INLINE inline __attribute__((always_inline))

namespace dervalon::vault::kdf::detail {
namespace {

DERVALON_KDF_INLINE __m128i round_constants(std::size_t group) noexcept {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(&sha256_round_constants[4 * group]));
}

// Rounds 4*group .. 4*group+3 with the schedule words `w`.
DERVALON_KDF_INLINE void four_rounds(__m128i& abef, __m128i& cdgh, __m128i w,
                                     std::size_t group) noexcept {
  const __m128i wk = _mm_add_epi32(w, round_constants(group));
  // Each SHA256RNDS2 runs two rounds with the constants-plus-words in lanes 0 and 1 and
  // returns the new ABEF; the old ABEF becomes the new CDGH.
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
  abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
}

// W[t..t+3] from W[t-16..t-1] held in w0..w3 (FIPS 180-4 section 6.2.2, step 1).
DERVALON_KDF_INLINE __m128i next_words(__m128i w0, __m128i w1, __m128i w2, __m128i w3) noexcept {
  __m128i x = _mm_sha256msg1_epu32(w0, w1);          // W[t-16+i] + sigma0(W[t-15+i])
  x = _mm_add_epi32(x, _mm_alignr_epi8(w3, w2, 4));  // + W[t-7+i]
  return _mm_sha256msg2_epu32(x, w3);                // + sigma1(W[t-2+i])
}

// One compression with feed-forward: (abef, cdgh) += the 64 rounds over w0..w3.
DERVALON_KDF_INLINE void compress(__m128i& abef, __m128i& cdgh, __m128i w0, __m128i w1, __m128i w2,
                                  __m128i w3) noexcept {
  const __m128i abef_in = abef;
  const __m128i cdgh_in = cdgh;
  four_rounds(abef, cdgh, w0, 0);
  four_rounds(abef, cdgh, w1, 1);
  four_rounds(abef, cdgh, w2, 2);
  four_rounds(abef, cdgh, w3, 3);
  for (std::size_t group = 4; group < 16; group += 4) {
    w0 = next_words(w0, w1, w2, w3);
    four_rounds(abef, cdgh, w0, group);
    w1 = next_words(w1, w2, w3, w0);
    four_rounds(abef, cdgh, w1, group + 1);
    w2 = next_words(w2, w3, w0, w1);
    four_rounds(abef, cdgh, w2, group + 2);
    w3 = next_words(w3, w0, w1, w2);
    four_rounds(abef, cdgh, w3, group + 3);
  }
  abef = _mm_add_epi32(abef, abef_in);
  cdgh = _mm_add_epi32(cdgh, cdgh_in);
}

// State words (a, b, c, d) and (e, f, g, h), lane 0 first, to the ABEF / CDGH pair.
DERVALON_KDF_INLINE void words_to_state(__m128i abcd, __m128i efgh, __m128i& abef,
                                        __m128i& cdgh) noexcept {
  const __m128i badc = _mm_shuffle_epi32(abcd, 0xB1);  // lanes b, a, d, c
  const __m128i hgfe = _mm_shuffle_epi32(efgh, 0x1B);  // lanes h, g, f, e
  abef = _mm_alignr_epi8(badc, hgfe, 8);               // lanes f, e, b, a
  cdgh = _mm_blend_epi16(hgfe, badc, 0xF0);            // lanes h, g, d, c
}

// The ABEF / CDGH pair back to state words (a, b, c, d) and (e, f, g, h). Since a digest's
// state words are the next message's words, this is also how a digest becomes W[0..7].
DERVALON_KDF_INLINE void state_to_words(__m128i abef, __m128i cdgh, __m128i& abcd,
                                        __m128i& efgh) noexcept {
  const __m128i abef_reversed = _mm_shuffle_epi32(abef, 0x1B);  // lanes a, b, e, f
  const __m128i ghcd = _mm_shuffle_epi32(cdgh, 0xB1);           // lanes g, h, c, d
  abcd = _mm_blend_epi16(abef_reversed, ghcd, 0xF0);            // lanes a, b, c, d
  efgh = _mm_alignr_epi8(ghcd, abef_reversed, 8);               // lanes e, f, g, h
}

DERVALON_KDF_INLINE __m128i load_words(const std::uint32_t* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

DERVALON_KDF_INLINE void store_words(std::uint32_t* p, __m128i v) noexcept {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

DERVALON_KDF_INLINE void load_state(const std::uint32_t state[8], __m128i& abef,
                                    __m128i& cdgh) noexcept {
  words_to_state(load_words(state), load_words(state + 4), abef, cdgh);
}

DERVALON_KDF_INLINE void store_state(std::uint32_t state[8], __m128i abef, __m128i cdgh) noexcept {
  __m128i abcd;
  __m128i efgh;
  state_to_words(abef, cdgh, abcd, efgh);
  store_words(state, abcd);
  store_words(state + 4, efgh);
}

}  // namespace

void compress_blocks_sha_ni(std::uint32_t state[8], const std::uint8_t* blocks,
                            std::size_t count) noexcept {
  // Reverses the bytes of each 32-bit lane: message words are big-endian.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i abef;
  __m128i cdgh;
  load_state(state, abef, cdgh);
  for (std::size_t n = 0; n < count; ++n, blocks += 64) {
    const auto* p = reinterpret_cast<const __m128i*>(blocks);
    compress(abef, cdgh, _mm_shuffle_epi8(_mm_loadu_si128(p), byte_swap),
             _mm_shuffle_epi8(_mm_loadu_si128(p + 1), byte_swap),
             _mm_shuffle_epi8(_mm_loadu_si128(p + 2), byte_swap),
             _mm_shuffle_epi8(_mm_loadu_si128(p + 3), byte_swap));
  }
  store_state(state, abef, cdgh);
}

void iterate_sha_ni(const std::uint32_t inner[8], const std::uint32_t outer[8], std::uint32_t u[8],
                    std::uint32_t t[8], std::uint32_t rounds) noexcept {
  __m128i inner_abef;
  __m128i inner_cdgh;
  __m128i outer_abef;
  __m128i outer_cdgh;
  load_state(inner, inner_abef, inner_cdgh);
  load_state(outer, outer_abef, outer_cdgh);

  // U as message words W[0..3], W[4..7]; the padding words W[8..15] are constant.
  __m128i u_abcd = load_words(u);
  __m128i u_efgh = load_words(u + 4);
  const __m128i padding_low = _mm_set_epi32(0, 0, 0, static_cast<int>(short_message_padding_first));
  const __m128i padding_high = _mm_set_epi32(static_cast<int>(short_message_bit_length), 0, 0, 0);

  // The running XOR is kept in the ABEF / CDGH layout, which XOR does not care about, and
  // converted back once at the end.
  __m128i t_abef;
  __m128i t_cdgh;
  load_state(t, t_abef, t_cdgh);

  for (std::uint32_t r = 0; r < rounds; ++r) {
    __m128i abef = inner_abef;
    __m128i cdgh = inner_cdgh;
    compress(abef, cdgh, u_abcd, u_efgh, padding_low, padding_high);
    state_to_words(abef, cdgh, u_abcd, u_efgh);
    abef = outer_abef;
    cdgh = outer_cdgh;
    compress(abef, cdgh, u_abcd, u_efgh, padding_low, padding_high);
    state_to_words(abef, cdgh, u_abcd, u_efgh);
    t_abef = _mm_xor_si128(t_abef, abef);
    t_cdgh = _mm_xor_si128(t_cdgh, cdgh);
  }

  store_words(u, u_abcd);
  store_words(u + 4, u_efgh);
  store_state(t, t_abef, t_cdgh);
}

}  // namespace dervalon::vault::kdf::detail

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

// W[t..t+3] from W[t-16..t-1] held in w0..w3 (FIPS 180-4 section 6.2.2, step 1):
// W[t+i] = sigma1(W[t-2+i]) + W[t-7+i] + sigma0(W[t-15+i]) + W[t-16+i].
// The term W[t-4] of lane 3 is the only one taken from w3 besides SHA256MSG2's own input, and
// it feeds no other lane, so it is added after SHA256MSG2 instead of before: the chain from
// one group of words to the next is then SHA256MSG2 and one addition. When the message is the
// previous digest, that chain rather than the rounds would otherwise set the pace.
DERVALON_KDF_INLINE __m128i next_words(__m128i w0, __m128i w1, __m128i w2, __m128i w3) noexcept {
  const __m128i early = _mm_add_epi32(_mm_sha256msg1_epu32(w0, w1),  // W[t-16+i] + sigma0(..)
                                      _mm_srli_si128(w2, 4));        // + W[t-7+i], i < 3
  return _mm_add_epi32(_mm_sha256msg2_epu32(early, w3),              // + sigma1(W[t-2+i])
                       _mm_slli_si128(w3, 12));                      // + W[t-4] in lane 3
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

// --- PBKDF2 iterations -------------------------------------------------------------------------
//
// Each iteration compresses a 32-byte digest after a 64-byte key block. Between compressions
// the digest is carried as the raw round output (before the feed-forward addition), with its
// lanes in the order a, b, e, f and c, d, g, h: one PSHUFD away from the SHA256RNDS2 layout.
// In that order the first two message words of each half already sit in lanes 0 and 1, so the
// feed-forward, the round constants and the message words of rounds 0-7 come from one addition
// of a precomputed constant, and the first SHA256RNDS2 of the next compression waits only for
// a shuffle and an addition.

// A SHA-256 state after a key block, prepared for compress_digest.
struct KeyState {
  __m128i abef;          // SHA256RNDS2 layout: lanes f, e, b, a.
  __m128i cdgh;          // SHA256RNDS2 layout: lanes h, g, d, c.
  __m128i abef_lanes;    // Lanes a, b, e, f.
  __m128i cdgh_lanes;    // Lanes c, d, g, h.
  __m128i abef_lanes_k;  // abef_lanes + (K0, K1, K4, K5).
  __m128i cdgh_lanes_k;  // cdgh_lanes + (K2, K3, K6, K7).
};

DERVALON_KDF_INLINE KeyState make_key_state(const std::uint32_t state[8]) noexcept {
  KeyState key;
  load_state(state, key.abef, key.cdgh);
  const __m128i abcd = load_words(state);
  const __m128i efgh = load_words(state + 4);
  key.abef_lanes = _mm_unpacklo_epi64(abcd, efgh);
  key.cdgh_lanes = _mm_unpackhi_epi64(abcd, efgh);
  const std::uint32_t* k = sha256_round_constants;
  key.abef_lanes_k =
      _mm_add_epi32(key.abef_lanes, _mm_set_epi32(static_cast<int>(k[5]), static_cast<int>(k[4]),
                                                  static_cast<int>(k[1]), static_cast<int>(k[0])));
  key.cdgh_lanes_k =
      _mm_add_epi32(key.cdgh_lanes, _mm_set_epi32(static_cast<int>(k[7]), static_cast<int>(k[6]),
                                                  static_cast<int>(k[3]), static_cast<int>(k[2])));
  return key;
}

// Everything that depends only on the constant padding words W[8..15].
struct PaddingConstants {
  __m128i w2;           // W[8..11] = 0x80000000, 0, 0, 0.
  __m128i w3;           // W[12..15] = 0, 0, 0, 768.
  __m128i wk2;          // W[8..11] + K[8..11].
  __m128i wk2_high;     // The same moved to lanes 0 and 1 (rounds 10 and 11).
  __m128i wk3;          // W[12..15] + K[12..15].
  __m128i wk3_high;     // Rounds 14 and 15.
  __m128i msg1_w2_w3;   // SHA256MSG1(W[8..11], W[12..15]), a term of W[24..27].
  __m128i align_w3_w2;  // W[9..12], a term of W[16..19].
};

DERVALON_KDF_INLINE PaddingConstants make_padding_constants() noexcept {
  PaddingConstants p;
  p.w2 = _mm_set_epi32(0, 0, 0, static_cast<int>(short_message_padding_first));
  p.w3 = _mm_set_epi32(static_cast<int>(short_message_bit_length), 0, 0, 0);
  p.wk2 = _mm_add_epi32(p.w2, round_constants(2));
  p.wk2_high = _mm_shuffle_epi32(p.wk2, 0x0E);
  p.wk3 = _mm_add_epi32(p.w3, round_constants(3));
  p.wk3_high = _mm_shuffle_epi32(p.wk3, 0x0E);
  p.msg1_w2_w3 = _mm_sha256msg1_epu32(p.w2, p.w3);
  p.align_w3_w2 = _mm_alignr_epi8(p.w3, p.w2, 4);
  return p;
}

// One compression of the previous digest under `key`. On entry (x_abef, x_cdgh) hold the raw
// round output of the compression under `previous_key`, lanes a, b, e, f and c, d, g, h; on
// return they hold this compression's raw round output in the same lanes.
DERVALON_KDF_INLINE void compress_digest(__m128i& x_abef, __m128i& x_cdgh,
                                         const KeyState& previous_key, const KeyState& key,
                                         const PaddingConstants& padding) noexcept {
  // W[0..7] + K[0..7], in the lanes SHA256RNDS2 reads, with the feed-forward folded in.
  const __m128i wk_abef = _mm_add_epi32(x_abef, previous_key.abef_lanes_k);
  const __m128i wk_cdgh = _mm_add_epi32(x_cdgh, previous_key.cdgh_lanes_k);
  // The digest itself, as message words W[0..3] and W[4..7] for the schedule.
  const __m128i digest_abef = _mm_add_epi32(x_abef, previous_key.abef_lanes);
  const __m128i digest_cdgh = _mm_add_epi32(x_cdgh, previous_key.cdgh_lanes);
  const __m128i w0 = _mm_unpacklo_epi64(digest_abef, digest_cdgh);
  const __m128i w1 = _mm_unpackhi_epi64(digest_abef, digest_cdgh);

  __m128i abef = key.abef;
  __m128i cdgh = key.cdgh;
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk_abef);                           // Rounds 0, 1.
  abef = _mm_sha256rnds2_epu32(abef, cdgh, wk_cdgh);                           // Rounds 2, 3.
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, _mm_shuffle_epi32(wk_abef, 0x0E));  // Rounds 4, 5.
  abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk_cdgh, 0x0E));  // Rounds 6, 7.
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, padding.wk2);
  abef = _mm_sha256rnds2_epu32(abef, cdgh, padding.wk2_high);
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, padding.wk3);
  abef = _mm_sha256rnds2_epu32(abef, cdgh, padding.wk3_high);

  const __m128i w2 = padding.w2;
  const __m128i w3 = padding.w3;
  __m128i w4 =
      _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(w0, w1), padding.align_w3_w2), w3);
  four_rounds(abef, cdgh, w4, 4);
  __m128i w5 = next_words(w1, w2, w3, w4);
  four_rounds(abef, cdgh, w5, 5);
  __m128i w6 = _mm_add_epi32(
      _mm_sha256msg2_epu32(_mm_add_epi32(padding.msg1_w2_w3, _mm_srli_si128(w4, 4)), w5),
      _mm_slli_si128(w5, 12));
  four_rounds(abef, cdgh, w6, 6);
  __m128i w7 = next_words(w3, w4, w5, w6);
  four_rounds(abef, cdgh, w7, 7);
  for (std::size_t group = 8; group < 16; group += 4) {
    w4 = next_words(w4, w5, w6, w7);
    four_rounds(abef, cdgh, w4, group);
    w5 = next_words(w5, w6, w7, w4);
    four_rounds(abef, cdgh, w5, group + 1);
    w6 = next_words(w6, w7, w4, w5);
    four_rounds(abef, cdgh, w6, group + 2);
    w7 = next_words(w7, w4, w5, w6);
    four_rounds(abef, cdgh, w7, group + 3);
  }

  x_abef = _mm_shuffle_epi32(abef, 0x1B);
  x_cdgh = _mm_shuffle_epi32(cdgh, 0x1B);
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
  const KeyState inner_key = make_key_state(inner);
  const KeyState outer_key = make_key_state(outer);
  const PaddingConstants padding = make_padding_constants();

  // U_j is carried as the outer compression's round output before the feed-forward, in the
  // a,b,e,f / c,d,g,h lanes; the running XOR is kept in the same lanes.
  const __m128i u_abcd = load_words(u);
  const __m128i u_efgh = load_words(u + 4);
  __m128i x_abef = _mm_sub_epi32(_mm_unpacklo_epi64(u_abcd, u_efgh), outer_key.abef_lanes);
  __m128i x_cdgh = _mm_sub_epi32(_mm_unpackhi_epi64(u_abcd, u_efgh), outer_key.cdgh_lanes);
  const __m128i t_abcd = load_words(t);
  const __m128i t_efgh = load_words(t + 4);
  __m128i t_abef = _mm_unpacklo_epi64(t_abcd, t_efgh);
  __m128i t_cdgh = _mm_unpackhi_epi64(t_abcd, t_efgh);

  for (std::uint32_t r = 0; r < rounds; ++r) {
    compress_digest(x_abef, x_cdgh, outer_key, inner_key, padding);
    compress_digest(x_abef, x_cdgh, inner_key, outer_key, padding);
    t_abef = _mm_xor_si128(t_abef, _mm_add_epi32(x_abef, outer_key.abef_lanes));
    t_cdgh = _mm_xor_si128(t_cdgh, _mm_add_epi32(x_cdgh, outer_key.cdgh_lanes));
  }

  const __m128i d_abef = _mm_add_epi32(x_abef, outer_key.abef_lanes);
  const __m128i d_cdgh = _mm_add_epi32(x_cdgh, outer_key.cdgh_lanes);
  store_words(u, _mm_unpacklo_epi64(d_abef, d_cdgh));
  store_words(u + 4, _mm_unpackhi_epi64(d_abef, d_cdgh));
  store_words(t, _mm_unpacklo_epi64(t_abef, t_cdgh));
  store_words(t + 4, _mm_unpackhi_epi64(t_abef, t_cdgh));
}

}  // namespace dervalon::vault::kdf::detail

/*
 * Fills the caller's span through BCryptGenRandom, piece by piece, and stops at the first failing
 * piece.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <limits>

#include "vault/secure_random.hpp"

namespace dervalon::vault {

std::expected<void, std::string> fill_secure_random(std::span<std::uint8_t> out) {
  // BCryptGenRandom takes a ULONG length; larger requests go in pieces.
  constexpr std::size_t most = std::numeric_limits<ULONG>::max();
  for (std::size_t filled = 0; filled < out.size();) {
    // With a 64-bit size_t, a 5 GiB span takes two calls, 4294967295 bytes and then 1073741825, so
    // the cast to ULONG loses nothing.
    const std::size_t piece = std::min(out.size() - filled, most);
    const NTSTATUS status = ::BCryptGenRandom(
        nullptr, out.data() + filled, static_cast<ULONG>(piece), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
      return std::unexpected(std::string("Güvenli rastgele sayı kaynağı kullanılamadı"));
    }
    filled += piece;
  }
  return {};
}

}  // namespace dervalon::vault

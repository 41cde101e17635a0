/*
 * Fills the caller's span from getrandom, looping until no byte is left.
 */
#include <sys/random.h>

#include <cerrno>

#include "vault/secure_random.hpp"

namespace dervalon::vault {

std::expected<void, std::string> fill_secure_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string("Güvenli rastgele sayı kaynağı kullanılamadı"));
    }
    // A call may return fewer bytes than asked, so the next starts after them.
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace dervalon::vault

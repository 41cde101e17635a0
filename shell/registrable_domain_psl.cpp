#include <libpsl.h>

#include "shell/registrable_domain.hpp"

namespace dervalon::shell {
namespace {

// The newest list on the system (on Linux, Debian's publicsuffix package), else
// the one built into libpsl (the only one on Windows). Loaded once; libpsl's
// contexts are read-only after that.
const psl_ctx_t* suffix_list() {
  static const psl_ctx_t* const list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest != nullptr ? latest : psl_builtin();
  }();
  return list;
}

}  // namespace

std::optional<std::string> registrable_domain(std::string_view host) {
  const psl_ctx_t* list = suffix_list();
  if (list == nullptr || host.empty()) return std::nullopt;
  const std::string name(host);
  const char* domain = psl_registrable_domain(list, name.c_str());
  if (domain == nullptr) return std::nullopt;
  return std::string(domain);
}

}  // namespace dervalon::shell

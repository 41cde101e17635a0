/*
 * Answers with a constant, so nothing is detected at run time.
 */
#include "vault/export_name.hpp"

namespace dervalon::vault {

NameRules platform_name_rules() noexcept { return NameRules::posix; }

}  // namespace dervalon::vault

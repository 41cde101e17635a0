/*
 * Answers with the Windows rules, without looking at the destination volume.
 */
#include "vault/export_name.hpp"

namespace dervalon::vault {

NameRules platform_name_rules() noexcept { return NameRules::windows; }

}  // namespace dervalon::vault

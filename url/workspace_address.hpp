// The address the workspace window loads.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace dervalon::url {

// Name of the environment variable that overrides the built-in workspace address.
inline constexpr const char* workspace_url_variable = "DERVALON_WEB_URL";

// Prefix of the failure text when the chosen address does not parse; the parser's
// description follows it.
inline constexpr std::string_view workspace_address_error_prefix =
    "Çalışma alanı adresi geçersiz: ";

// Chooses and parses the workspace address. env_value is the raw value of
// DERVALON_WEB_URL (std::nullopt when the variable is not set). A set value that is
// valid UTF-8 is used exactly as it stands, without trimming; an empty value counts as
// set. Otherwise built_in is used. The failure text is the prefix above followed by the
// parser's description, for example
// "Çalışma alanı adresi geçersiz: relative URL without a base".
[[nodiscard]] std::expected<Url, std::string> workspace_address(
    const std::optional<std::string>& env_value, std::string_view built_in);

// The same with the built-in address of this build (dervalon::identity::workspace_url).
[[nodiscard]] std::expected<Url, std::string> workspace_address(
    const std::optional<std::string>& env_value);

// Reads DERVALON_WEB_URL from the process environment now (never cached) and applies
// the rule above with the built-in address.
[[nodiscard]] std::expected<Url, std::string> workspace_address_from_environment();

}  // namespace dervalon::url

#include "url/workspace_address.hpp"

#include "base/environment.hpp"
#include "base/utf8.hpp"
#include "dervalon/identity.hpp"

namespace dervalon::url {

std::expected<Url, std::string> workspace_address(const std::optional<std::string>& env_value,
                                                  std::string_view built_in) {
  // A set value is taken as it stands, empty or not; only a value that is not valid
  // UTF-8 falls back to the built-in address.
  const std::string_view address =
      env_value && base::is_valid_utf8(*env_value) ? std::string_view(*env_value) : built_in;
  auto parsed = parse(address);
  if (!parsed) return std::unexpected(std::string(workspace_address_error_prefix) + parsed.error());
  return parsed;
}

std::expected<Url, std::string> workspace_address(const std::optional<std::string>& env_value) {
  return workspace_address(env_value, identity::workspace_url);
}

std::expected<Url, std::string> workspace_address_from_environment() {
  return workspace_address(base::environment_variable(workspace_url_variable));
}

}  // namespace dervalon::url

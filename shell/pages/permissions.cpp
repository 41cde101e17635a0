#include "shell/pages/permissions.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "base/ascii.hpp"

namespace dervalon::shell::pages {
namespace {

struct OperationName {
  ShellOperation operation;
  std::string_view name;
};

constexpr std::array<OperationName, 5> operation_names = {{
    {ShellOperation::dialog_open, "dialog.open"},
    {ShellOperation::dialog_confirm, "dialog.confirm"},
    {ShellOperation::window_hide, "window.hide"},
    {ShellOperation::opener_open_url, "opener.open_url"},
    {ShellOperation::command_cancel, "command.cancel"},
}};

// One granted operation; `scope`, when set, must also accept the call's address.
struct Grant {
  ShellOperation operation;
  bool (*scope)(std::string_view) noexcept = nullptr;
};

// The shell operations granted to one kind of page in one window. Pages and windows
// without a row are granted no shell operation.
struct Rule {
  PageKind page;
  std::string_view window_label;
  std::span<const Grant> grants;
};

// The vault page: the pickers (one operation for files and folders), the confirmation
// dialog, hiding its own window and cancelling the import or export it started.
constexpr std::array<Grant, 4> vault_page_grants = {{
    {ShellOperation::dialog_open},
    {ShellOperation::dialog_confirm},
    {ShellOperation::window_hide},
    {ShellOperation::command_cancel},
}};

// A local page in the workspace window: the open picker, the confirmation dialog and the
// opener restricted to web, mail and telephone addresses.
constexpr std::array<Grant, 3> workspace_local_grants = {{
    {ShellOperation::dialog_open},
    {ShellOperation::dialog_confirm},
    {ShellOperation::opener_open_url, &opener_address_allowed},
}};

constexpr std::array<Rule, 2> rules = {{
    {PageKind::local, vault_label, vault_page_grants},
    {PageKind::local, workspace_label, workspace_local_grants},
}};

bool shell_operation_granted(PageKind page, std::string_view window_label,
                             const ShellOperationCall& call) {
  for (const Rule& rule : rules) {
    if (rule.page != page || rule.window_label != window_label) continue;
    for (const Grant& grant : rule.grants) {
      if (grant.operation != call.operation) continue;
      return grant.scope == nullptr || grant.scope(call.address);
    }
  }
  return false;
}

}  // namespace

bool is_local_page_uri(std::string_view uri) noexcept {
  const std::size_t separator = uri.find("://");
  if (separator == std::string_view::npos) return false;
  if (!base::equals_ignoring_ascii_case(uri.substr(0, separator), page_scheme)) return false;
  const std::string_view rest = uri.substr(separator + 3);
  const std::size_t host_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, host_end);
  return base::equals_ignoring_ascii_case(authority, page_host);
}

std::string_view shell_operation_name(ShellOperation operation) noexcept {
  for (const OperationName& entry : operation_names) {
    if (entry.operation == operation) return entry.name;
  }
  return "shell operation";
}

bool is_refused_window_operation(std::string_view name) noexcept {
  constexpr std::array<std::string_view, 4> names = {"window.show", "window.close",
                                                     "window.set_size", "window.set_position"};
  return std::ranges::find(names, name) != names.end();
}

std::optional<ShellOperation> shell_operation_from_name(std::string_view name) noexcept {
  for (const OperationName& entry : operation_names) {
    if (entry.name == name) return entry.operation;
  }
  return std::nullopt;
}

PageCall page_call_from_name(std::string_view name, std::string_view address) noexcept {
  if (const auto operation = shell_operation_from_name(name)) {
    return ShellOperationCall{*operation, address};
  }
  return HostCommandCall{name};
}

std::string_view page_call_name(const PageCall& call) noexcept {
  if (const auto* command = std::get_if<HostCommandCall>(&call)) return command->name;
  return shell_operation_name(std::get<ShellOperationCall>(call).operation);
}

std::string not_allowed_text(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

bool opener_address_allowed(std::string_view address) noexcept {
  constexpr std::array<std::string_view, 4> prefixes = {"mailto:", "tel:", "http://", "https://"};
  return std::ranges::any_of(prefixes,
                             [&](std::string_view prefix) { return address.starts_with(prefix); });
}

std::expected<void, std::string> decide(PageKind page, std::string_view window_label,
                                        const PageCall& call) {
  // A host command from a local page runs in any window; the dispatcher answers unknown
  // names itself.
  if (const auto* command = std::get_if<HostCommandCall>(&call)) {
    if (page == PageKind::local && !is_refused_window_operation(command->name)) return {};
    return std::unexpected(not_allowed_text(page_call_name(call)));
  }
  if (shell_operation_granted(page, window_label, std::get<ShellOperationCall>(call))) return {};
  return std::unexpected(not_allowed_text(page_call_name(call)));
}

}  // namespace dervalon::shell::pages

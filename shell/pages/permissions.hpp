// Which page may make which page call.
//
// A page call names either a host command (run by the command dispatcher) or one of the
// shell's own page operations (dialogs, window operations, the system opener). The calling
// page is local or remote by the window it runs in (a window made to show the built-in pages,
// or one made to show a remote address), never by the address it currently shows, which a
// page can steer; the bridge asks decide() before running anything. Windows that show remote
// addresses have no channel to the host at all, so their calls never get this far. The rules
// are fixed at build time:
//
//   caller                        host commands   shell operations
//   local page, vault window      all             open picker, confirm, hide own window,
//                                                 cancel its own import or export
//   local page, workspace window  all             open picker, confirm, opener (mailto:,
//                                                 tel:, http://, https:// addresses only)
//   remote page, any window       none            none
//
// A host command from a local page is allowed in any window, whether or not the dispatcher
// knows its name (an unknown name then gets the dispatcher's "not found" answer). No page
// may show, move, resize or close a window: those calls are refused by name.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/pages/window_labels.hpp"

namespace dervalon::shell::pages {

// The shell's private page origin: a custom URI scheme on the web context. The built-in
// pages are served from it and it is the only local origin.
inline constexpr std::string_view page_scheme = "dervalon";
inline constexpr std::string_view page_host = "localhost";
inline constexpr std::string_view page_origin = "dervalon://localhost";

enum class PageKind { local, remote };

// True when `uri` is on the private page origin (used for navigations in the built-in
// pages' windows, never to decide who a caller is): "dervalon://localhost" followed by the end,
// "/", "?" or "#". Scheme and host compare without regard to ASCII case (RFC 3986, sections
// 3.1 and 3.2.2); a port, user information or any other host makes the URI remote, as does
// every other scheme (https:, http:, about:, file:, data:, an empty URI).
[[nodiscard]] bool is_local_page_uri(std::string_view uri) noexcept;

// The shell's page operations, each carried out by the page bridge.
enum class ShellOperation {
  dialog_open,      // "dialog.open": open picker, one file or one folder
  dialog_confirm,   // "dialog.confirm": OK/Cancel confirmation, answer returned to the page
  window_hide,      // "window.hide": hide the calling page's own window
  opener_open_url,  // "opener.open_url": open an address with the system's default handler
  command_cancel,   // "command.cancel": stop the import or export under way
};

// True for the window operations no page may call ("window.show", "window.close",
// "window.set_size", "window.set_position"): they are refused with the ACL text rather
// than reaching the dispatcher as unknown commands.
[[nodiscard]] bool is_refused_window_operation(std::string_view name) noexcept;

// The call name of an operation, e.g. "dialog.open"; it appears in refusal texts.
[[nodiscard]] std::string_view shell_operation_name(ShellOperation operation) noexcept;

// The operation with the call name `name`, if any.
[[nodiscard]] std::optional<ShellOperation> shell_operation_from_name(
    std::string_view name) noexcept;

// A call to a host command, known to the dispatcher or not.
struct HostCommandCall {
  std::string_view name;
};

// A call to a shell operation. `address` is the address to open for opener_open_url and
// is ignored otherwise.
struct ShellOperationCall {
  ShellOperation operation;
  std::string_view address = {};
};

using PageCall = std::variant<HostCommandCall, ShellOperationCall>;

// Classifies a call by name: a shell operation's name gives that operation (with `address`
// for the opener), every other name a host command.
[[nodiscard]] PageCall page_call_from_name(std::string_view name,
                                           std::string_view address = {}) noexcept;

// The name of a call as it appears in refusal texts.
[[nodiscard]] std::string_view page_call_name(const PageCall& call) noexcept;

// "Command {name} not allowed by ACL".
[[nodiscard]] std::string not_allowed_text(std::string_view name);

// True for addresses the opener grant admits: those starting "mailto:", "tel:", "http://"
// or "https://" (case-sensitive, as the web view reports addresses with lower-case schemes).
[[nodiscard]] bool opener_address_allowed(std::string_view address) noexcept;

// Decides one page call from a page of kind `page` in the window labelled `window_label`.
// Returns nothing when the call may run, else not_allowed_text() for the call's name.
[[nodiscard]] std::expected<void, std::string> decide(PageKind page, std::string_view window_label,
                                                      const PageCall& call);

}  // namespace dervalon::shell::pages

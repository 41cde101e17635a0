#include "shell/navigation_policy.hpp"

#include <algorithm>
#include <array>

#include "base/ascii.hpp"
#include "shell/pages/permissions.hpp"
#include "shell/site.hpp"

namespace dervalon::shell {
namespace {

// The scheme of an absolute address in lower case, without its colon; empty when
// there is none.
std::string_view scheme_of(std::string_view address, std::array<char, 16>& buffer) noexcept {
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > buffer.size()) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    buffer[i] = base::ascii_lower(address[i]);
  }
  return {buffer.data(), colon};
}

bool one_of(std::string_view scheme, std::initializer_list<std::string_view> schemes) noexcept {
  return std::ranges::find(schemes, scheme) != schemes.end();
}

}  // namespace

NavigationAction builtin_page_navigation(const NavigationFacts& facts) noexcept {
  if (facts.new_window || !pages::is_local_page_uri(facts.target)) return NavigationAction::refuse;
  return NavigationAction::follow;
}

NavigationAction remote_page_navigation(const NavigationFacts& facts) {
  std::array<char, 16> buffer{};
  const std::string_view scheme = scheme_of(facts.target, buffer);
  const bool primary_click = facts.link_click && facts.mouse_button == 1 && !facts.alt &&
                             !facts.meta && facts.user_gesture;
  const bool opens_elsewhere = facts.new_window || facts.ctrl || facts.shift;
  const bool handled_scheme = one_of(scheme, {"http", "https", "mailto", "tel"});
  if (primary_click && opens_elsewhere && handled_scheme) return NavigationAction::open_with_system;
  if (facts.new_window) {
    // A window the page opens by script while the user acts on it (window.open
    // from a click) goes to the system's browser as well; a link click that the
    // rule above did not take (another button, Alt or Meta held) does not.
    const bool by_script = !facts.link_click && facts.user_gesture;
    return by_script && handled_scheme ? NavigationAction::open_with_system
                                       : NavigationAction::refuse;
  }
  if (one_of(scheme, {"mailto", "tel"})) {
    return facts.user_gesture ? NavigationAction::open_with_system : NavigationAction::refuse;
  }
  // A modified click that the rules above do not take would otherwise navigate
  // this window although the page asked for it to open elsewhere.
  if (facts.link_click && opens_elsewhere && !facts.alt && !facts.meta) {
    return NavigationAction::refuse;
  }
  // Frames may hold data:, about: and blob: documents; the top frame is held to
  // http and https when the response arrives (remote_page_response). Anything
  // else (file:, view-source:, unknown schemes) is no web document.
  if (!one_of(scheme, {"http", "https", "data", "about", "blob"}) && facts.target != facts.home) {
    return NavigationAction::refuse;
  }
  // The user follows a link to another site: the system's browser shows it, and
  // the window stays on the workspace.
  if (facts.link_click && facts.user_gesture && !facts.redirect && handled_scheme &&
      !same_site(facts.target, facts.home)) {
    return NavigationAction::open_with_system;
  }
  return NavigationAction::follow;
}

NavigationAction remote_page_response(std::string_view address, std::string_view home,
                                      bool top_document) {
  if (!top_document || address == home) return NavigationAction::follow;
  std::array<char, 16> buffer{};
  return one_of(scheme_of(address, buffer), {"http", "https"}) ? NavigationAction::follow
                                                               : NavigationAction::refuse;
}

ResponseAction remote_document_response(const ResponseFacts& facts) {
  if (remote_page_response(facts.address, facts.home, facts.top_document) !=
      NavigationAction::follow) {
    return ResponseAction::refuse;
  }
  const bool successful = facts.status >= 200 && facts.status < 300;
  const bool has_content =
      facts.status == 0 || (successful && facts.status != 204 && facts.status != 205);
  if ((facts.attachment || !facts.engine_shows) && has_content) return ResponseAction::download;
  return facts.engine_shows ? ResponseAction::show : ResponseAction::refuse;
}

bool is_attachment(std::string_view content_disposition) noexcept {
  std::string_view type = content_disposition.substr(0, content_disposition.find(';'));
  constexpr std::string_view blanks = " \t";
  const std::size_t first = type.find_first_not_of(blanks);
  if (first == std::string_view::npos) return false;
  type = type.substr(first, type.find_last_not_of(blanks) - first + 1);
  return base::equals_ignoring_ascii_case(type, "attachment");
}

}  // namespace dervalon::shell

#include "shell/workspace_policy.hpp"

#include <algorithm>
#include <array>

#include "base/ascii.hpp"
#include "base/log.hpp"
#include "shell/problem_page.hpp"
#include "shell/site.hpp"
#include "shell/workspace_state.hpp"

namespace dervalon::shell {
namespace {

// The scheme of an absolute address in lower case, without its colon.
std::string scheme_of(std::string_view address) {
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (const char c : address.substr(0, colon)) scheme.push_back(base::ascii_lower(c));
  return scheme;
}

bool one_of(std::string_view scheme, std::initializer_list<std::string_view> schemes) {
  return std::ranges::find(schemes, scheme) != schemes.end();
}

}  // namespace

WorkspacePolicy::WorkspacePolicy(std::string home, WorkspaceEngine& engine,
                                 std::function<Clock::time_point()> now)
    : m_home(std::move(home)),
      m_engine(engine),
      m_now(std::move(now)),
      m_state(std::make_shared<State>(*this)) {}

WorkspacePolicy::~WorkspacePolicy() { close(); }

void WorkspacePolicy::user_acted() { m_state->last_action = m_now(); }

bool WorkspacePolicy::on_home_site(std::string_view address) const {
  return address == m_home || same_site(address, m_home);
}

std::string WorkspacePolicy::current_address() const {
  std::string address = m_engine.address();
  return address.empty() ? m_home : address;
}

// --- Navigations ---

bool WorkspacePolicy::navigation(const NavigationFacts& facts, Frame frame) {
  State& s = *m_state;
  const std::string scheme = scheme_of(facts.target);
  const bool home = facts.target == m_home;
  // The top frame shows web documents; frames also the documents engines make
  // themselves. Every other scheme (search-ms:, ms-settings:, file:) reaches nothing.
  if (frame == Frame::top && !home && !one_of(scheme, {"http", "https", "mailto", "tel"})) {
    return false;
  }
  if (frame == Frame::sub && !one_of(scheme, {"http", "https", "data", "about", "blob"})) {
    return false;
  }
  NavigationFacts judged = facts;
  judged.home = m_home;
  const NavigationAction action = remote_page_navigation(judged);
  if (action != NavigationAction::open_with_system) return action == NavigationAction::follow;
  // One gesture, one launch: another needs another click or key press, or a pause
  // that no script of one gesture makes.
  const Clock::time_point now = m_now();
  const bool fresh = !s.last_launch || (s.last_action && *s.last_action > *s.last_launch) ||
                     now - *s.last_launch >= launch_gap;
  if (!fresh) {
    base::log_warning("another launch for one gesture refused: " + std::string(facts.target));
    return false;
  }
  s.last_launch = now;
  m_engine.open_with_system(std::string(facts.target));
  return false;
}

ResponseAction WorkspacePolicy::response(const ResponseFacts& facts) const {
  ResponseFacts judged = facts;
  judged.home = m_home;
  return remote_document_response(judged);
}

// --- Loading ---

void WorkspacePolicy::committed() {
  State& s = *m_state;
  s.load_refused = false;
  s.unresponsive = false;
  if (s.hang_waiting) {
    s.hang_waiting = false;
    m_engine.stop_timer(WorkspaceTimer::hang);
  }
  if (s.own_page_coming) {
    s.own_page_coming = false;
    if (s.retry_by_itself && !s.retry_waiting) {
      s.retry_waiting = true;
      m_engine.start_timer(WorkspaceTimer::retry, s.retry_wait);
    }
    return;
  }
  // A page of the web arrived: nothing is failing any more, and its dialogs start anew.
  s.failed_address.clear();
  s.retry_by_itself = false;
  s.retry_wait = first_retry;
  if (s.retry_waiting) {
    s.retry_waiting = false;
    m_engine.stop_timer(WorkspaceTimer::retry);
  }
  s.dialogs_of_document = 0;
  s.dialogs_stopped = false;
}

void WorkspacePolicy::finished() {
  State& s = *m_state;
  if (s.load_refused) {
    s.load_refused = false;
    restore_last_document();
    return;
  }
  const std::string address = m_engine.address();
  if (s.failed_address.empty() && !s.own_page_coming && !address.empty() &&
      remote_page_response(address, m_home, true) == NavigationAction::follow) {
    s.last_document = address;
  }
}

void WorkspacePolicy::load_refused() { m_state->load_refused = true; }

// The engine may leave an empty document behind a load it refused (a redirect to data:
// or file:): the window shows again the document it showed before, at most as often as
// it reloads a crashed page.
void WorkspacePolicy::restore_last_document() {
  State& s = *m_state;
  if (s.last_document.empty() || m_engine.address() == s.last_document) return;
  if (!s.restores.take(m_now())) {
    show_repeated_failure(s.last_document, "Sayfa, açılamayan bir adrese art arda yönlendirdi.");
    return;
  }
  m_engine.load(s.last_document);
}

void WorkspacePolicy::load_failed(const std::string& address, const LoadFailure& why) {
  if (m_state->refused_to_load) return;
  if (remote_page_response(address, m_home, true) != NavigationAction::follow) {
    load_refused();
    return;
  }
  show_failure_page(address, why);
}

// Shows our page in place of `address`. For the workspace's own site the page tries
// again by itself; for another site it says so and offers the way back.
void WorkspacePolicy::show_failure_page(const std::string& address, const LoadFailure& why) {
  State& s = *m_state;
  const bool workspace = on_home_site(address);
  s.failed_address = address;
  s.retry_by_itself = workspace;
  const ProblemPage page =
      workspace ? ProblemPage{.title = "Çalışma alanına ulaşılamıyor",
                              .lead = "DERVALON çalışma alanını açamadı.",
                              .address = address,
                              .reason = why.sentence,
                              .engine_text = why.engine_text,
                              .retry_address = address,
                              .home_address = {},
                              .note =
                                  "Bağlantı geri geldiğinde sayfa kendiliğinden yeniden "
                                  "denenecek."}
                : ProblemPage{.title = "Sayfa açılamadı",
                              .lead = "Bu adres çalışma alanına ait değil ve açılamadı.",
                              .address = address,
                              .reason = why.sentence,
                              .engine_text = why.engine_text,
                              .retry_address = {},
                              .home_address = m_home,
                              .note = {}};
  s.own_page_coming = true;
  m_engine.show_page(problem_page_html(page), address);
}

// Our page that waits for the user: no automatic retry, a link that tries again and,
// for another site, the way back.
void WorkspacePolicy::show_repeated_failure(const std::string& address, const std::string& lead) {
  State& s = *m_state;
  s.failed_address = address;
  s.retry_by_itself = false;
  if (s.retry_waiting) {
    s.retry_waiting = false;
    m_engine.stop_timer(WorkspaceTimer::retry);
  }
  m_engine.show_notice({.kind = WorkspaceNotice::Kind::warning,
                        .text = "Sayfa kendiliğinden yeniden yüklenmeyecek.",
                        .fraction = {},
                        .finished_file = {}});
  s.own_page_coming = true;
  m_engine.show_page(
      problem_page_html({.title = "Sayfa tekrar tekrar kapandı",
                         .lead = lead,
                         .address = address,
                         .reason = {},
                         .engine_text = {},
                         .retry_address = address,
                         .home_address = on_home_site(address) ? std::string() : m_home,
                         .note = "Sayfa, siz yeniden deneyene kadar yüklenmeyecek."}),
      address);
}

void WorkspacePolicy::network_available() {
  State& s = *m_state;
  if (!s.retry_waiting || s.failed_address.empty() || !s.retry_by_itself) return;
  s.retry_waiting = false;
  m_engine.stop_timer(WorkspaceTimer::retry);
  m_engine.load(s.failed_address);
}

void WorkspacePolicy::timer_fired(WorkspaceTimer timer) {
  State& s = *m_state;
  if (timer == WorkspaceTimer::retry) {
    if (!s.retry_waiting) return;
    s.retry_waiting = false;
    if (s.failed_address.empty() || !s.retry_by_itself) return;
    s.retry_wait = std::min(s.retry_wait * 2, std::chrono::seconds(last_retry));
    m_engine.load(s.failed_address);
    return;
  }
  if (!s.hang_waiting) return;
  s.hang_waiting = false;
  s.unresponsive = false;
  m_engine.end_page();
  if (s.failed_address.empty() && !on_home_site(current_address())) {
    m_engine.show_notice({.kind = WorkspaceNotice::Kind::warning,
                          .text = "Sayfa yanıt vermiyordu; çalışma alanına dönüldü.",
                          .fraction = {},
                          .finished_file = {}});
    go_home();
    return;
  }
  recover("Sayfa yanıt vermiyordu ve yeniden yüklendi.");
}

void WorkspacePolicy::page_crashed() {
  if (m_state->failed_address.empty() && !on_home_site(current_address())) {
    m_engine.show_notice({.kind = WorkspaceNotice::Kind::warning,
                          .text = "Sayfa beklenmedik biçimde kapandı; çalışma alanına dönüldü.",
                          .fraction = {},
                          .finished_file = {}});
    go_home();
    return;
  }
  recover("Sayfa beklenmedik biçimde kapandı ve yeniden yüklendi.");
}

// Reloads a page that crashed or hung, at most three times a minute; then our page
// waits for the user's "Yeniden dene".
void WorkspacePolicy::recover(const std::string& notice) {
  State& s = *m_state;
  if (s.reloads.take(m_now())) {
    m_engine.show_notice({.kind = WorkspaceNotice::Kind::warning,
                          .text = notice,
                          .fraction = {},
                          .finished_file = {}});
    if (s.failed_address.empty()) {
      m_engine.reload();
    } else {
      m_engine.load(s.failed_address);
    }
    return;
  }
  const std::string address = s.failed_address.empty() ? current_address() : s.failed_address;
  show_repeated_failure(address, "Sayfa bir dakika içinde üç kez beklenmedik biçimde kapandı.");
}

void WorkspacePolicy::page_unresponsive() {
  State& s = *m_state;
  s.unresponsive = true;
  if (s.hang_waiting) return;
  s.hang_waiting = true;
  m_engine.start_timer(WorkspaceTimer::hang, hang_wait);
}

void WorkspacePolicy::page_responsive() {
  State& s = *m_state;
  s.unresponsive = false;
  if (!s.hang_waiting) return;
  s.hang_waiting = false;
  m_engine.stop_timer(WorkspaceTimer::hang);
}

void WorkspacePolicy::refuse_to_load(const std::string& why) {
  m_state->refused_to_load = true;
  m_engine.show_notice(
      {.kind = WorkspaceNotice::Kind::error, .text = why, .fraction = {}, .finished_file = {}});
}

// --- The way back ---

bool WorkspacePolicy::away_from_home() const {
  const std::string address = m_engine.address();
  return !m_state->failed_address.empty() || (!address.empty() && !on_home_site(address));
}

void WorkspacePolicy::go_home() {
  State& s = *m_state;
  if (s.refused_to_load) return;
  // A page that loops in alert() or in a script cannot hold the window: its dialogs
  // close, and a page of another site (or one that does not answer) ends.
  m_engine.close_script_dialogs();
  const bool foreign = !on_home_site(current_address());
  if (foreign || s.unresponsive) m_engine.end_page();
  s.unresponsive = false;
  if (s.hang_waiting) {
    s.hang_waiting = false;
    m_engine.stop_timer(WorkspaceTimer::hang);
  }
  if (s.retry_waiting) {
    s.retry_waiting = false;
    m_engine.stop_timer(WorkspaceTimer::retry);
  }
  s.failed_address.clear();
  s.retry_by_itself = false;
  s.retry_wait = first_retry;
  m_engine.load(m_home);
}

void WorkspacePolicy::go_back() {
  State& s = *m_state;
  m_engine.close_script_dialogs();
  if (!on_home_site(current_address()) || s.unresponsive) m_engine.end_page();
  m_engine.go_back();
}

// --- Notifications ---

std::optional<NotificationShown> WorkspacePolicy::notification(std::string_view origin,
                                                               std::string_view title,
                                                               std::string_view body) {
  // A sender without a site (an opaque origin, data:) has no name to show first.
  const auto site = site_of(origin);
  if (!site) return std::nullopt;
  if (!m_state->notifications.admit(site->scheme + "://" + site->host, m_now())) {
    return std::nullopt;
  }
  return NotificationShown{.summary = notification_summary(host_of(origin), title),
                           .body = notification_body(body)};
}

}  // namespace dervalon::shell

// The URL Standard's basic URL parser (without a base URL or state override), the URL
// serializer and origins.
#include "parser.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "encoding.hpp"
#include "host.hpp"
#include "url/record.hpp"

namespace dervalon::url {
namespace {

using base::equals_ignoring_ascii_case;
using detail::EncodeSet;
using detail::Failure;
using detail::is_ascii_alpha;
using detail::is_ascii_alphanumeric;
using detail::is_ascii_digit;
using detail::Result;

// Differs from all byte values, since at() widens bytes as unsigned.
constexpr int eof = -1;

// "file" is special but has no default port, so it gets nullopt just as non-special schemes do.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Compares exactly, which works because the scheme state stores the scheme in lower case.
bool is_special_scheme(std::string_view scheme) noexcept {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
         scheme == "ws" || scheme == "wss";
}

// "Windows drive letter": an ASCII letter followed by ":" or "|".
bool is_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Accepts just the ":" form; the path state rewrites a leading "C|" to "C:" before storing it in a
// file URL.
bool is_normalized_windows_drive_letter(std::string_view s) noexcept {
  return is_windows_drive_letter(s) && s[1] == ':';
}

bool is_single_dot_segment(std::string_view s) noexcept {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

// The path state does not decode escapes, so the escaped spellings are matched here: "/a/%2E./b"
// gives "/b".
bool is_double_dot_segment(std::string_view s) noexcept {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

constexpr bool is_c0_control_or_space(char c) noexcept {
  return static_cast<unsigned char>(c) <= 0x20;
}

// Input preparation: read the bytes as UTF-8, strip leading and trailing C0 controls and
// spaces, and remove every tab and newline.
std::string prepare_input(std::string_view input) {
  // Comes first because the states rely on valid UTF-8. view points into valid, which therefore
  // has to stay alive and unchanged until the copy is made.
  std::string valid = detail::to_valid_utf8(input);
  std::string_view view = valid;
  while (!view.empty() && is_c0_control_or_space(view.front())) view.remove_prefix(1);
  while (!view.empty() && is_c0_control_or_space(view.back())) view.remove_suffix(1);
  std::string out;
  out.reserve(view.size());
  for (const char c : view) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

// The states of Parser::step. Control moves only down this list, often skipping entries, and never
// back up; the loop in run() depends on that to end.
enum class State {
  scheme_start,
  scheme,
  special_authority_slashes,
  special_authority_ignore_slashes,
  path_or_authority,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// The state machine works on the bytes of valid UTF-8 text. Every state treats
// non-ASCII code points alike (copied or percent-encoded byte by byte), so stepping
// over bytes instead of code points gives the same result.
class Parser {
 public:
  // input must already have gone through prepare_input, as the states do not look for tabs,
  // newlines or surrounding spaces.
  explicit Parser(std::string input) : m_input(std::move(input)) {}

  // Good for one call: it moves the result out and does not reset the other fields.
  Result<Url> run();

 private:
  [[nodiscard]] int at(std::ptrdiff_t i) const noexcept {
    return i >= 0 && static_cast<std::size_t>(i) < m_input.size()
               ? static_cast<unsigned char>(m_input[static_cast<std::size_t>(i)])
               : eof;
  }
  // The code point after the current one ("remaining starts with").
  [[nodiscard]] int next() const noexcept { return at(m_pointer + 1); }

  void shorten_path();
  // Runs the current state on c; returns the failure description, if any.
  std::optional<std::string_view> step(int c);

  std::string m_input;
  std::ptrdiff_t m_pointer = 0;
  State m_state = State::scheme_start;
  Url m_url;
  // Text collected by the current state. It is emptied before the next state starts, except when
  // file_host passes a drive letter on to path.
  std::string m_buffer;
  // Set at the first "@" of the authority; a later "@" shows that the earlier one was part of the
  // credentials.
  bool m_at_sign_seen = false;
  // While set, a ":" belongs to an IPv6 address and does not start the port.
  bool m_inside_brackets = false;
  // Once set, credentials go to the password, so the first ":" alone separates the two.
  bool m_password_token_seen = false;
};

Result<Url> Parser::run() {
  const auto end = static_cast<std::ptrdiff_t>(m_input.size());
  // The loop runs one step past the last byte because states such as host, path and query store
  // their text on eof. It ends because each step back of m_pointer comes with a move to a later
  // state.
  for (m_pointer = 0; m_pointer <= end; ++m_pointer) {
    if (const auto failure = step(at(m_pointer))) return Failure{*failure};
  }
  return std::move(m_url);
}

void Parser::shorten_path() {
  auto& path = m_url.path;
  if (m_url.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
    return;
  }
  if (!path.empty()) path.pop_back();
}

// run() advances m_pointer after each call, so a state that leaves c to its successor must first
// step back by one.
std::optional<std::string_view> Parser::step(int c) {
  // The scheme is empty until the scheme state has finished, so this flag has meaning only in the
  // states after it.
  const bool special = is_special_scheme(m_url.scheme);
  // Use only when c is not eof, since -1 would turn into the byte 0xFF.
  const auto byte = [c] { return static_cast<unsigned char>(c); };
  switch (m_state) {
    case State::scheme_start:
      if (is_ascii_alpha(c)) {
        m_buffer.push_back(detail::ascii_lower(static_cast<char>(c)));
        m_state = State::scheme;
        return {};
      }
      // The "no scheme state" needs a base URL, and there is none.
      return error::relative_without_base;

    case State::scheme:
      if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
        m_buffer.push_back(detail::ascii_lower(static_cast<char>(c)));
        return {};
      }
      // Any other character, or eof, before a ":" means that there was no scheme: "example.com/a"
      // fails at its "/".
      if (c != ':') return error::relative_without_base;
      m_url.scheme = std::move(m_buffer);
      m_buffer.clear();
      if (m_url.scheme == "file") {
        m_state = State::file;
      } else if (is_special_scheme(m_url.scheme)) {
        m_state = State::special_authority_slashes;
      } else if (next() == '/') {
        m_state = State::path_or_authority;
        // Skips the "/" just seen, so path_or_authority looks at the character after it.
        ++m_pointer;
      } else {
        m_url.has_opaque_path = true;
        m_state = State::opaque_path;
      }
      return {};

    case State::special_authority_slashes:
      m_state = State::special_authority_ignore_slashes;
      if (c == '/' && next() == '/') {
        ++m_pointer;
      } else {
        --m_pointer;
      }
      return {};

    case State::special_authority_ignore_slashes:
      if (c != '/' && c != '\\') {
        m_state = State::authority;
        --m_pointer;
      }
      return {};

    case State::path_or_authority:
      if (c == '/') {
        m_state = State::authority;
      } else {
        m_state = State::path;
        --m_pointer;
      }
      return {};

    case State::authority:
      if (c == '@') {
        // The earlier "@" turned out to be data: in "u@v@h" the second "@" makes the buffer
        // "%40v", and the username becomes "u%40v".
        if (m_at_sign_seen) m_buffer.insert(0, "%40");
        m_at_sign_seen = true;
        for (const char b : m_buffer) {
          if (b == ':' && !m_password_token_seen) {
            m_password_token_seen = true;
            continue;
          }
          detail::append_percent_encoded(m_password_token_seen ? m_url.password : m_url.username,
                                         static_cast<unsigned char>(b), EncodeSet::userinfo);
        }
        m_buffer.clear();
      } else if (c == eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
        if (m_at_sign_seen && m_buffer.empty()) return error::empty_host;
        // Rewinds so that host rereads the text after the last "@", or the whole authority if
        // there was none. The buffer holds raw bytes, so its size is the distance: for "host/"
        // with the "/" at index i, m_pointer becomes i - 5 and the next step reads i - 4.
        m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
        m_buffer.clear();
        m_state = State::host;
      } else {
        m_buffer.push_back(static_cast<char>(c));
      }
      return {};

    case State::host:
      if (c == ':' && !m_inside_brackets) {
        if (m_buffer.empty()) return error::empty_host;
        auto host = detail::parse_host(m_buffer, !special);
        if (!host) return host.error();
        m_url.host = std::move(*host);
        m_buffer.clear();
        m_state = State::port;
      } else if (c == eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
        --m_pointer;
        if (special && m_buffer.empty()) return error::empty_host;
        auto host = detail::parse_host(m_buffer, !special);
        if (!host) return host.error();
        m_url.host = std::move(*host);
        m_buffer.clear();
        m_state = State::path_start;
      } else {
        if (c == '[') m_inside_brackets = true;
        if (c == ']') m_inside_brackets = false;
        m_buffer.push_back(static_cast<char>(c));
      }
      return {};

    case State::port:
      if (is_ascii_digit(c)) {
        m_buffer.push_back(static_cast<char>(c));
      } else if (c == eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
        if (!m_buffer.empty()) {
          std::uint32_t port = 0;
          for (const char d : m_buffer) {
            port = port * 10 + static_cast<std::uint32_t>(d - '0');
            // Checked after each digit, so port cannot overflow however many digits there are.
            if (port > 65535) return error::invalid_port;
          }
          const auto value = static_cast<std::uint16_t>(port);
          if (default_port(m_url.scheme) == value) {
            m_url.port.reset();
          } else {
            m_url.port = value;
          }
          m_buffer.clear();
        }
        m_state = State::path_start;
        --m_pointer;
      } else {
        return error::invalid_port;
      }
      return {};

    case State::file:
      m_url.host = Host{};
      if (c == '/' || c == '\\') {
        m_state = State::file_slash;
      } else {
        m_state = State::path;
        --m_pointer;
      }
      return {};

    case State::file_slash:
      if (c == '/' || c == '\\') {
        m_state = State::file_host;
      } else {
        m_state = State::path;
        --m_pointer;
      }
      return {};

    case State::file_host:
      if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
        --m_pointer;
        if (is_windows_drive_letter(m_buffer)) {
          // "file://C|/x": the drive letter is the first path segment, not a host. The
          // buffer is kept for the path state.
          m_state = State::path;
        } else if (m_buffer.empty()) {
          m_url.host = Host{};
          m_state = State::path_start;
        } else {
          auto host = detail::parse_host(m_buffer, false);
          if (!host) return host.error();
          if (host->serialized == "localhost") host = Host{};
          m_url.host = std::move(*host);
          m_buffer.clear();
          m_state = State::path_start;
        }
      } else {
        m_buffer.push_back(static_cast<char>(c));
      }
      return {};

    case State::path_start:
      if (special) {
        m_state = State::path;
        if (c != '/' && c != '\\') --m_pointer;
      } else if (c == '?') {
        // Marks the query as present, so a bare "?" survives in href().
        m_url.query.emplace();
        m_state = State::query;
      } else if (c == '#') {
        m_url.fragment.emplace();
        m_state = State::fragment;
      } else if (c != eof) {
        m_state = State::path;
        if (c != '/') --m_pointer;
      }
      return {};

    case State::path: {
      const bool slash = c == '/' || (special && c == '\\');
      if (c == eof || slash || c == '?' || c == '#') {
        if (is_double_dot_segment(m_buffer)) {
          shorten_path();
          // With no slash after it, the dot segment ends the path, and an empty segment keeps the
          // trailing slash: "/a/b/.." becomes "/a/".
          if (!slash) m_url.path.emplace_back();
        } else if (is_single_dot_segment(m_buffer)) {
          if (!slash) m_url.path.emplace_back();
        } else {
          if (m_url.scheme == "file" && m_url.path.empty() && is_windows_drive_letter(m_buffer)) {
            m_buffer[1] = ':';
          }
          m_url.path.push_back(std::move(m_buffer));
        }
        m_buffer.clear();
        if (c == '?') {
          m_url.query.emplace();
          m_state = State::query;
        } else if (c == '#') {
          m_url.fragment.emplace();
          m_state = State::fragment;
        }
      } else {
        detail::append_percent_encoded(m_buffer, byte(), EncodeSet::path);
      }
      return {};
    }

    case State::opaque_path:
      if (c == '?') {
        m_url.query.emplace();
        m_state = State::query;
      } else if (c == '#') {
        m_url.fragment.emplace();
        m_state = State::fragment;
      } else if (c == ' ' && (next() == '?' || next() == '#')) {
        // A space right before the query or fragment is encoded, so that the path does
        // not end in a space that a later serialization could lose.
        m_url.opaque_path += "%20";
      } else if (c != eof) {
        detail::append_percent_encoded(m_url.opaque_path, byte(), EncodeSet::c0_control);
      }
      return {};

    case State::query:
      if (c == '#' || c == eof) {
        detail::append_percent_encoded(*m_url.query, m_buffer,
                                       special ? EncodeSet::special_query : EncodeSet::query);
        m_buffer.clear();
        if (c == '#') {
          m_url.fragment.emplace();
          m_state = State::fragment;
        }
      } else {
        m_buffer.push_back(static_cast<char>(c));
      }
      return {};

    case State::fragment:
      if (c != eof) detail::append_percent_encoded(*m_url.fragment, byte(), EncodeSet::fragment);
      return {};
  }
  return {};
}

}  // namespace

namespace detail {

Result<Url> parse_url(std::string_view input) { return Parser(prepare_input(input)).run(); }

}  // namespace detail

bool Url::is_special() const noexcept { return is_special_scheme(scheme); }

// Each segment brings its own leading "/", so an empty list gives "" and a single empty segment
// gives "/".
std::string Url::pathname() const {
  if (has_opaque_path) return opaque_path;
  std::string out;
  for (const std::string& segment : path) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

// The parts are stored already encoded and are joined as they stand. Host, query and fragment are
// tested for presence, not content: an empty host still writes "//" and an empty query still
// writes "?".
std::string Url::href() const {
  std::string out = scheme;
  out.push_back(':');
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out.push_back(':');
        out += password;
      }
      out.push_back('@');
    }
    out += host->serialized;
    if (port) {
      out.push_back(':');
      out += std::to_string(*port);
    }
  } else if (!has_opaque_path && path.size() > 1 && path[0].empty()) {
    // Without "/." the path's leading empty segment would read back as a host.
    out += "/.";
  }
  out += pathname();
  if (query) {
    out.push_back('?');
    out += *query;
  }
  if (fragment) {
    out.push_back('#');
    out += *fragment;
  }
  return out;
}

std::string Origin::serialize() const {
  if (opaque) return "null";
  std::string out = scheme + "://" + host;
  if (port) {
    out.push_back(':');
    out += std::to_string(*port);
  }
  return out;
}

Origin origin(const Url& url) {
  if (url.scheme == "blob") {
    // The origin of the URL the blob URL's path names, when that is an http(s) URL.
    auto inner = detail::parse_url(url.pathname());
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return origin(*inner);
    return Origin{};
  }
  if (url.scheme == "ftp" || url.scheme == "http" || url.scheme == "https" || url.scheme == "ws" ||
      url.scheme == "wss") {
    return Origin{false, url.scheme, url.host ? url.host->serialized : std::string(), url.port};
  }
  return Origin{};
}

}  // namespace dervalon::url

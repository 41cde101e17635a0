#include "shell/notification_rules.hpp"

#include "base/bidi_controls.hpp"

namespace dervalon::shell {

std::string notification_summary(std::string_view host, std::string_view title) {
  std::string summary(host);
  if (!title.empty()) {
    // The title is the page's: isolated, and without direction controls of its own, it
    // cannot reorder the host before it.
    summary += ": \u2068";
    summary += base::without_bidi_controls(title);
    summary += "\u2069";
  }
  // One line: a title cannot push the host out of sight.
  for (char& c : summary) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return summary;
}

std::string notification_body(std::string_view text) {
  std::string body;
  body.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        body += "&amp;";
        break;
      case '<':
        body += "&lt;";
        break;
      case '>':
        body += "&gt;";
        break;
      default:
        body += c;
    }
  }
  return body;
}

bool NotificationRateLimit::admit(const std::string& site, Clock::time_point now) {
  auto& shown = m_shown[site];
  while (!shown.empty() && now - shown.front() >= period) shown.pop_front();
  if (shown.size() >= per_site) return false;
  shown.push_back(now);
  return true;
}

}  // namespace dervalon::shell

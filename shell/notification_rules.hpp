// What a site's notification may look like on the desktop. The text is the site's
// and is shown as plain text: the notification service reads markup in the body
// (a link, an image of a local file), so the body's markup characters are escaped
// as the freedesktop.org notification standard asks. Every notification names the
// site's host first, so a site cannot pose as the program. A site may show at most
// five notifications a minute; the rest are dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <string_view>

namespace dervalon::shell {

// The summary line: the site's host, then the page's title.
[[nodiscard]] std::string notification_summary(std::string_view host, std::string_view title);

// `text` with "&", "<" and ">" written as entities, for the body.
[[nodiscard]] std::string notification_body(std::string_view text);

class NotificationRateLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t per_site = 5;
  static constexpr std::chrono::seconds period{60};

  // Whether `site` may show a notification at `now`; counts it when it may.
  [[nodiscard]] bool admit(const std::string& site, Clock::time_point now);

 private:
  std::map<std::string, std::deque<Clock::time_point>, std::less<>> m_shown;
};

}  // namespace dervalon::shell

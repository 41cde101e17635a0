// What a site's notification may look like on the desktop. The text is the site's
// and is shown as plain text: the notification service reads markup in the body
// (a link, an image of a local file), so the body's markup characters are escaped
// as the freedesktop.org notification standard asks. Every notification names the
// site's host first, so a site cannot pose as the program. A site may show at most
// five notifications a minute; the rest are dropped. A notification with the tag of an
// earlier one of the same site replaces it, as in a browser.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// Which earlier notification a tagged one replaces. The notification service gives a
// notification its id only in its answer, and a replacement must name that id. The tag
// is recorded when a notification is sent, not when the answer comes: a notification of
// the same site and tag sent while the earlier one's answer is still awaited is held
// until it comes, then sent in its place. Of several held, only the last is sent.
// `Notice` is what the caller sends, kept here while it is held.
template <class Notice>
class NotificationTags {
 public:
  using Id = std::uint32_t;
  // The site (scheme and host) and the tag.
  using Key = std::pair<std::string, std::string>;

  struct Send {
    Notice notice;
    Id replaces = 0;  // the service's id of the notification it replaces; 0 for none
  };

  // A new notification of `key`: what to send now, or nothing while it is held.
  [[nodiscard]] std::optional<Send> offer(const Key& key, Notice notice) {
    Entry& entry = m_entries[key];
    if (entry.awaiting) {
      entry.held = std::move(notice);
      return std::nullopt;
    }
    entry.awaiting = true;
    return Send{std::move(notice), entry.shown.value_or(0)};
  }

  // The service answered for the notification of `key` sent last: with its id, or with
  // nothing when it failed. Gives the notification held meanwhile, to send now.
  [[nodiscard]] std::optional<Send> answered(const Key& key, std::optional<Id> id) {
    const auto found = m_entries.find(key);
    if (found == m_entries.end()) return std::nullopt;
    Entry& entry = found->second;
    if (id) entry.shown = id;
    if (!entry.held) {
      entry.awaiting = false;
      return std::nullopt;
    }
    Send next{std::move(*entry.held), entry.shown.value_or(0)};
    entry.held.reset();
    return next;
  }

 private:
  struct Entry {
    std::optional<Id> shown;     // the id of the last one the service showed
    bool awaiting = false;       // one is sent and its answer not yet in
    std::optional<Notice> held;  // the one to send when the answer comes
  };
  std::map<Key, Entry> m_entries;
};

}  // namespace dervalon::shell

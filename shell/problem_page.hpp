// The page a window shows in place of one it could not load: a title, the
// address, the reason, a link that tries again and one back to the workspace, in
// the vault page's look.
// It has no script, and its own content policy forbids any.
#pragma once

#include <string>
#include <string_view>

namespace dervalon::shell {

struct ProblemPage {
  std::string title;          // e.g. "Çalışma alanına ulaşılamıyor"
  std::string lead;           // one sentence under the title
  std::string address;        // shown and used by the retry link; nothing shown when empty
  std::string reason;         // what went wrong, in the user's words
  std::string engine_text;    // the web view's own description, in small print; may be empty
  std::string retry_address;  // "Yeniden dene" loads it; no such link when empty
  std::string home_address;   // "Çalışma alanına dön" loads it; no such link when empty
  std::string note;           // a line under the links; nothing shown when empty
};

// The page as an HTML document; every text in it is escaped.
[[nodiscard]] std::string problem_page_html(const ProblemPage& page);

// `text` with the five HTML special characters replaced by references.
[[nodiscard]] std::string html_escaped(std::string_view text);

}  // namespace dervalon::shell

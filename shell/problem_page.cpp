/*
 * Builds the problem page as one string: a fixed head with inline styles, then the title and lead,
 * then the optional parts in reading order. Each text taken from the ProblemPage passes through
 * html_escaped on its way in, whether it lands between tags or inside a link's href.
 */
#include "shell/problem_page.hpp"

namespace dervalon::shell {

// One pass over the input, so the ampersand of a reference just written is not escaped again. The
// special characters are all ASCII, so multi-byte UTF-8 sequences pass through intact. Both quote
// characters are covered because the result is also used inside attribute values.
std::string html_escaped(std::string_view text) {
  std::string escaped;
  // Only a lower bound: "a & b" grows from 5 bytes to 9.
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string problem_page_html(const ProblemPage& page) {
  // The policy allows inline styles and nothing else, so a style sheet, font or image added by
  // address would not load. Title and lead are written even when empty.
  std::string html =
      R"(<!doctype html><html lang="tr"><head><meta charset="utf-8">)"
      R"(<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">)"
      "<title>" +
      html_escaped(page.title) +
      "</title><style>"
      "html{font-family:Inter,system-ui,sans-serif;color:#edf5f7;background:#061019}"
      "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center}"
      "section{max-width:620px;padding:32px 36px;border:1px solid #21313d;border-radius:16px;"
      "background:#07121b}"
      "h1{font-size:22px;margin:0 0 10px}p{color:#9fb0bd;line-height:1.5;margin:8px 0}"
      "code{color:#dbe7ec;word-break:break-all}"
      "a.retry{display:inline-block;margin-top:14px;padding:10px 18px;border-radius:10px;"
      "background:#45d3b6;color:#05251f;text-decoration:none;font-weight:600}"
      "small{display:block;margin-top:14px;color:#8295a4}"
      "p.engine small{margin-top:0;font-size:12px}"
      "</style></head><body><section><h1>" +
      html_escaped(page.title) + "</h1><p>" + html_escaped(page.lead) + "</p>";
  if (!page.address.empty()) {
    html += "<p>Adres: <code>" + html_escaped(page.address) + "</code></p>";
  }
  if (!page.reason.empty()) html += "<p>Neden: " + html_escaped(page.reason) + "</p>";
  if (!page.engine_text.empty()) {
    html += "<p class=\"engine\"><small>" + html_escaped(page.engine_text) + "</small></p>";
  }
  if (!page.retry_address.empty()) {
    // The link follows retry_address, not the address shown above. The trailing space keeps it
    // apart from the home link.
    html +=
        "<a class=\"retry\" href=\"" + html_escaped(page.retry_address) + "\">Yeniden dene</a> ";
  }
  if (!page.home_address.empty()) {
    html += "<a class=\"retry home\" href=\"" + html_escaped(page.home_address) +
            "\">Çalışma alanına dön</a>";
  }
  if (!page.note.empty()) html += "<small>" + html_escaped(page.note) + "</small>";
  return html + "</section></body></html>";
}

}  // namespace dervalon::shell

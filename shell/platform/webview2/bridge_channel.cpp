#include "shell/platform/webview2/bridge_channel.hpp"

#include <cwchar>

#include "base/log.hpp"
#include "shell/page_bridge.hpp"
#include "shell/pages/permissions.hpp"
#include "shell/platform/webview2/com.hpp"

namespace dervalon::shell::webview2 {
namespace {

constexpr std::size_t max_id_digits = 15;
// UTF-16 units read of a message at most: the bridge's byte limit and the call
// number. A UTF-8 text never has fewer bytes than its UTF-16 units.
constexpr std::size_t max_message_units = max_page_message_bytes + max_id_digits + 1;

void drop(std::string_view why) { base::log_warning("page message dropped: " + std::string(why)); }

// Frees a string the runtime handed over, whatever path the reader takes.
struct TaskString {
  LPWSTR text = nullptr;
  ~TaskString() { CoTaskMemFree(text); }
};

}  // namespace

std::optional<PageMessage> read_page_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  const HRESULT got_source = args->get_Source(&source);
  const std::string origin = take_string(source);
  if (FAILED(got_source) || !pages::is_local_page_uri(origin)) {
    drop("not from the private page origin");
    return std::nullopt;
  }
  TaskString text;
  if (FAILED(args->TryGetWebMessageAsString(&text.text)) || text.text == nullptr) {
    drop("not a string");
    return std::nullopt;
  }
  const std::size_t units = wcsnlen(text.text, max_message_units + 1);
  if (units > max_message_units) {
    drop("too large");
    return std::nullopt;
  }
  const std::wstring_view wide(text.text, units);
  const std::size_t cut = wide.find(L'\n');
  if (cut == 0 || cut == std::wstring_view::npos || cut > max_id_digits) {
    drop("no call number");
    return std::nullopt;
  }
  PageMessage message;
  for (const wchar_t c : wide.substr(0, cut)) {
    if (c < L'0' || c > L'9') {
      drop("no call number");
      return std::nullopt;
    }
    message.id.push_back(static_cast<char>(c));
  }
  message.call = narrow(wide.substr(cut + 1));
  return message;
}

void deliver(const PageMessage& message, const CallHandler& handle, Poster post) {
  handle(message.call, [id = message.id, post = std::move(post)](commands::Reply reply) {
    post("reply\n" + id + "\n" + encode_reply(reply));
  });
}

}  // namespace dervalon::shell::webview2

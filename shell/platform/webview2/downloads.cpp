#include "shell/platform/webview2/downloads.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "base/log.hpp"
#include "shell/download_texts.hpp"
#include "shell/platform/webview2/callback.hpp"
#include "shell/site.hpp"

namespace dervalon::shell::webview2 {
namespace {

std::string file_name(const std::string& path) {
  return narrow(std::filesystem::path(widen(path)).filename().wstring());
}

}  // namespace

std::string interrupt_reason_text(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
  switch (reason) {
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE:
      return "diskte yer kalmadı";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED:
      return "dosyaya yazma izni yok";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG:
      return "dosya adı çok uzun";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE:
      return "dosya bu disk için çok büyük";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_MALICIOUS:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED_BY_POLICY:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED:
      return "sistem dosyayı engelledi";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED:
      return "ağ bağlantısı kesildi";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_TIMEOUT:
      return "ağ zaman aşımına uğradı";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_SERVER_DOWN:
      return "sunucuya ulaşılamadı";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNAUTHORIZED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN:
      return "sunucu dosyayı vermeyi reddetti";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_NO_RANGE:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_BAD_CONTENT:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CERTIFICATE_PROBLEM:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNEXPECTED_RESPONSE:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CONTENT_LENGTH_MISMATCH:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CROSS_ORIGIN_REDIRECT:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH:
      return "sunucu dosyayı eksiksiz göndermedi";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED:
      return "indirme iptal edildi";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN:
      return "program kapanırken indirme durdu";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_DOWNLOAD_PROCESS_CRASHED:
      return "indirme işlemi beklenmedik biçimde kapandı";
    default:
      return "hata kodu " + std::to_string(static_cast<int>(reason));
  }
}

std::optional<DownloadNotice> read_download(ICoreWebView2DownloadOperation* download) {
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  LPWSTR raw = nullptr;
  const HRESULT read_path = download->get_ResultFilePath(&raw);
  DownloadNotice notice;
  notice.path = take_string(raw);
  if (FAILED(read_path) || FAILED(download->get_State(&state))) return std::nullopt;
  const std::string name = file_name(notice.path);
  switch (state) {
    case COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS: {
      INT64 total = 0;
      INT64 received = 0;
      notice.kind = DownloadNotice::Kind::progress;
      if (SUCCEEDED(download->get_TotalBytesToReceive(&total)) &&
          SUCCEEDED(download->get_BytesReceived(&received)) && total > 0 && received >= 0) {
        notice.fraction = std::min(1.0, static_cast<double>(received) / static_cast<double>(total));
      }
      notice.text = downloading_text(name, notice.fraction);
      return notice;
    }
    case COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED:
      notice.kind = DownloadNotice::Kind::finished;
      notice.text = downloaded_text(name);
      return notice;
    case COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED: {
      COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
      download->get_InterruptReason(&reason);
      if (reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED) {
        notice.kind = DownloadNotice::Kind::cancelled;
        notice.text = "İndirme iptal edildi: " + name;
        return notice;
      }
      notice.kind = DownloadNotice::Kind::interrupted;
      notice.text = "İndirme yarıda kaldı: " + name + " (" + interrupt_reason_text(reason) + ")";
      return notice;
    }
    default:
      return std::nullopt;
  }
}

HRESULT follow_download(ICoreWebView2DownloadOperation* download, ShowDownload show) {
  struct Following {
    ShowDownload show;
    EventRegistrationToken bytes{};
    EventRegistrationToken state{};
    bool ended = false;
  };
  auto following = std::make_shared<Following>();
  following->show = std::move(show);
  // Each report reads the operation afresh; the last one removes both handlers.
  auto report = [following](ICoreWebView2DownloadOperation* sender) {
    if (following->ended) return S_OK;
    const auto notice = read_download(sender);
    if (!notice) return S_OK;
    if (notice->kind != DownloadNotice::Kind::progress) {
      following->ended = true;
      sender->remove_BytesReceivedChanged(following->bytes);
      sender->remove_StateChanged(following->state);
    }
    following->show(*notice);
    return S_OK;
  };
  HRESULT added = download->add_BytesReceivedChanged(
      BytesReceivedHandler::make([report](ICoreWebView2DownloadOperation* sender, IUnknown*) {
        return report(sender);
      }).get(),
      &following->bytes);
  if (FAILED(added)) return added;
  added = download->add_StateChanged(
      DownloadStateHandler::make([report](ICoreWebView2DownloadOperation* sender, IUnknown*) {
        return report(sender);
      }).get(),
      &following->state);
  if (FAILED(added)) {
    download->remove_BytesReceivedChanged(following->bytes);
    return added;
  }
  return report(download);
}

HRESULT DownloadDesk::on_download_starting(ICoreWebView2DownloadStartingEventArgs* args,
                                           std::string_view page_address,
                                           std::optional<Clock::time_point> last_action,
                                           Clock::time_point now) {
  LPWSTR suggested = nullptr;
  const HRESULT read = args->get_ResultFilePath(&suggested);
  const std::string path = take_string(suggested);
  auto waiting = std::make_shared<Waiting>();
  if (FAILED(read) || FAILED(args->GetDeferral(waiting->deferral.put()))) {
    return args->put_Cancel(TRUE);
  }
  waiting->args = args;
  const std::filesystem::path suggestion(widen(path));
  // Only a bare file name is taken from the page's suggestion.
  waiting->name = file_name(path);
  if (waiting->name.empty()) waiting->name = "indirilen";
  waiting->folder = narrow(suggestion.parent_path().wstring());
  const auto site = shell::site_of(page_address);
  waiting->host = shell::host_of(page_address);
  waiting->site = site ? site->scheme + "://" + site->host : waiting->host;
  waiting->started = now;
  waiting->last_action = last_action;
  m_waiting.push_back(std::move(waiting));
  next();
  return S_OK;
}

void DownloadDesk::cancel(const Waiting& waiting) {
  waiting.args->put_Cancel(TRUE);
  waiting.deferral->Complete();
}

void DownloadDesk::cancel_waiting() {
  auto waiting = std::move(m_waiting);
  m_waiting.clear();
  for (const auto& one : waiting) cancel(*one);
}

void DownloadDesk::next() {
  while (!m_busy && !m_waiting.empty()) {
    auto waiting = std::move(m_waiting.front());
    m_waiting.pop_front();
    switch (m_gate.decide(waiting->site, waiting->last_action, waiting->started)) {
      case DownloadGate::Decision::save:
        save(std::move(waiting));
        continue;
      case DownloadGate::Decision::refuse:
        cancel(*waiting);
        continue;
      case DownloadGate::Decision::ask:
        break;
    }
    m_busy = true;
    std::weak_ptr<DownloadDesk> weak = weak_from_this();
    m_ui.confirm("İzin isteği", DownloadGate::question(waiting->host),
                 [weak, waiting](bool allowed) {
                   const auto desk = weak.lock();
                   if (!desk) return cancel(*waiting);
                   desk->m_gate.answer(waiting->site, allowed);
                   desk->m_busy = false;
                   if (allowed) {
                     desk->save(waiting);
                   } else {
                     cancel(*waiting);
                   }
                   desk->next();
                 });
  }
}

void DownloadDesk::save(std::shared_ptr<Waiting> waiting) {
  m_busy = true;
  std::weak_ptr<DownloadDesk> weak = weak_from_this();
  const std::string folder = waiting->folder;
  const std::string name = waiting->name;
  m_ui.ask(folder, name, [weak, waiting](std::optional<std::string> chosen) {
    const auto desk = weak.lock();
    if (!desk) return cancel(*waiting);
    ICoreWebView2DownloadStartingEventArgs* args = waiting->args.get();
    if (!chosen || FAILED(args->put_ResultFilePath(widen(*chosen).c_str()))) {
      cancel(*waiting);
    } else {
      // The runtime's download list stays (Handled is left false): it alone
      // offers to pause or cancel a download while it runs.
      ComPtr<ICoreWebView2DownloadOperation> download;
      if (SUCCEEDED(args->get_DownloadOperation(download.put())) && download) {
        if (const HRESULT followed = follow_download(download.get(), desk->m_ui.show);
            FAILED(followed)) {
          base::log_warning("download not followed");
        }
      }
      waiting->deferral->Complete();
    }
    desk->m_busy = false;
    desk->next();
  });
}

}  // namespace dervalon::shell::webview2

/*
 * Carries a WebView2 download from its starting event to its end. download_request() takes a
 * deferral and wraps the event in a RuntimeDownload, which the policy then answers with save_to()
 * or cancel(); either one completes the deferral, and only the first answer counts. save_to()
 * passes the running operation to the follow callback, and follow_download() can then turn its
 * events into DownloadState reports, each read afresh by read_download().
 */
#include "shell/platform/webview2/downloads.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "shell/platform/webview2/callback.hpp"

namespace dervalon::shell::webview2 {
namespace {

std::string file_name(const std::string& path) {
  // The path is built from wide text because on Windows a narrow std::filesystem::path is
  // converted through a code page, which can damage letters such as "ş". A path ending in a
  // separator gives an empty name.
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
    // These two are named after the file, but share the server's text because what arrived is
    // incomplete or differs from what was expected.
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
      // Reasons without a text of their own keep their number, so a NONE reason reads "hata kodu
      // 0".
      return "hata kodu " + std::to_string(static_cast<int>(reason));
  }
}

std::optional<DownloadState> read_download(ICoreWebView2DownloadOperation* download) {
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  LPWSTR raw = nullptr;
  const HRESULT read_path = download->get_ResultFilePath(&raw);
  DownloadState read;
  // The string is taken before the result is checked, so the failure path hands it over as well.
  read.path = take_string(raw);
  if (FAILED(read_path) || FAILED(download->get_State(&state))) return std::nullopt;
  read.name = file_name(read.path);
  switch (state) {
    case COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS: {
      INT64 total = 0;
      INT64 received = 0;
      read.kind = DownloadState::Kind::progress;
      if (SUCCEEDED(download->get_TotalBytesToReceive(&total)) &&
          SUCCEEDED(download->get_BytesReceived(&received)) && total > 0 && received >= 0) {
        // 512 of 2048 bytes gives 0.25, and a count beyond the total is held at 1.0. When the
        // total is unknown, zero or unreadable, the fraction stays empty and the state is still
        // reported as progress.
        read.fraction = std::min(1.0, static_cast<double>(received) / static_cast<double>(total));
      }
      return read;
    }
    case COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED:
      read.kind = DownloadState::Kind::finished;
      return read;
    case COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED: {
      COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
      // If this call fails, the reason stays NONE and the download counts as interrupted, not
      // cancelled. A cancellation by the user arrives from the runtime as an interruption too, and
      // only the reason tells the two apart.
      download->get_InterruptReason(&reason);
      read.kind = reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED
                      ? DownloadState::Kind::cancelled
                      : DownloadState::Kind::interrupted;
      read.reason = interrupt_reason_text(reason);
      return read;
    }
    default:
      return std::nullopt;
  }
}

HRESULT follow_download(ICoreWebView2DownloadOperation* download, ShowDownload show) {
  // Shared by both event handlers and the direct first report, so each sees the same tokens and
  // the same end flag. It lives as long as one of the closures does.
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
    // The end can be noticed by a bytes event as well as by a state event; the flag lets only the
    // first of them show the final state.
    if (following->ended) return S_OK;
    const auto state = read_download(sender);
    // A failed read skips this report only; the handlers stay registered and the next event tries
    // again.
    if (!state) return S_OK;
    if (state->kind != DownloadState::Kind::progress) {
      following->ended = true;
      sender->remove_BytesReceivedChanged(following->bytes);
      sender->remove_StateChanged(following->state);
    }
    following->show(*state);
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
    // Without this the first handler would go on reporting although the caller was told that
    // following failed.
    download->remove_BytesReceivedChanged(following->bytes);
    return added;
  }
  // Called only after both tokens are filled in, because a download that has already ended is
  // reported here and its handlers are removed with those tokens. A small file may finish before
  // any event could be heard.
  return report(download);
}

RuntimeDownload::RuntimeDownload(ICoreWebView2DownloadStartingEventArgs* args,
                                 ComPtr<ICoreWebView2Deferral> deferral, Follow follow)
    : m_args(args), m_deferral(std::move(deferral)), m_follow(std::move(follow)) {}

RuntimeDownload::~RuntimeDownload() {
  // A download nobody decided on does not hold the runtime.
  if (!m_done) cancel();
}

void RuntimeDownload::save_to(const std::string& path) {
  // Marked as decided before anything else, so a second call, a later cancel() or the destructor
  // cannot complete the deferral again.
  if (std::exchange(m_done, true)) return;
  if (FAILED(m_args->put_ResultFilePath(widen(path).c_str()))) {
    // If the chosen path is refused, the download is cancelled instead of being written to the
    // runtime's default location.
    m_args->put_Cancel(TRUE);
    m_deferral->Complete();
    return;
  }
  // The runtime's download list stays (Handled is left false): it alone offers to
  // pause or cancel a download while it runs.
  ComPtr<ICoreWebView2DownloadOperation> download;
  if (SUCCEEDED(m_args->get_DownloadOperation(download.put())) && download && m_follow) {
    // Following begins before the deferral is completed, so the handlers are in place when the
    // runtime is let go on. If the operation cannot be had, the download still runs, but
    // unfollowed.
    m_follow(download.get());
  }
  m_deferral->Complete();
}

void RuntimeDownload::cancel() {
  if (std::exchange(m_done, true)) return;
  m_args->put_Cancel(TRUE);
  m_deferral->Complete();
}

std::optional<DownloadRequest> download_request(ICoreWebView2DownloadStartingEventArgs* args,
                                                RuntimeDownload::Follow follow) {
  LPWSTR suggested = nullptr;
  const HRESULT read = args->get_ResultFilePath(&suggested);
  const std::string path = take_string(suggested);
  ComPtr<ICoreWebView2Deferral> deferral;
  // Without a deferral the event would end when its handler returns, before the user has answered,
  // so no request is made.
  if (FAILED(read) || FAILED(args->GetDeferral(deferral.put()))) return std::nullopt;
  // Only a bare file name is taken from the suggestion. Neither the event nor the
  // download tells which frame started it.
  return DownloadRequest{
      .suggested_name = file_name(path),
      .frame_address = {},
      .started = std::nullopt,
      .download = std::make_unique<RuntimeDownload>(args, std::move(deferral), std::move(follow))};
}

}  // namespace dervalon::shell::webview2

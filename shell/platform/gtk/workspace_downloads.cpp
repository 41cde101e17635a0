/*
 * Follows each download from its start to its end and reports it to the workspace policy. Taking a
 * download stamps its start time on the object, holds a reference and connects four signal
 * handlers; the destination handler then passes the policy a decision object, through which it
 * saves or cancels. Progress, failure and completion are reported from the later signals, and the
 * finish handler lets the download go. State that belongs to one download, its start time and
 * failure mark, is kept as data on the GObject under two keys.
 */
#include "shell/platform/gtk/workspace_downloads.hpp"

#include <libsoup/soup.h>

#include <filesystem>
#include <memory>
#include <string>

#include "shell/platform/gtk/guarded.hpp"

namespace dervalon::shell::gtk {
namespace {

constexpr const char* started_key = "dervalon-download-started";
constexpr const char* failed_key = "dervalon-download-failed";

// A download waiting for the policy's decision.
class WebKitDownloadDecision final : public WorkspaceDownload {
 public:
  // Holds its own reference, so the decision can be made after the signal handler has returned,
  // even if the download has been forgotten by then.
  explicit WebKitDownloadDecision(WebKitDownload* download)
      : m_download(WEBKIT_DOWNLOAD(g_object_ref(download))) {}

  void save_to(const std::string& path) override {
    // The save dialog asked before it let an existing file be chosen.
    std::error_code ignored;
    // When the file system cannot be asked, exists() gives false rather than throwing, and
    // overwriting stays off.
    webkit_download_set_allow_overwrite(m_download.get(),
                                        std::filesystem::exists(path, ignored) ? TRUE : FALSE);
    // The conversion gives null for a path that is not absolute; the path is then passed on
    // unchanged.
    const GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    webkit_download_set_destination(m_download.get(), uri != nullptr ? uri.get() : path.c_str());
  }
  void cancel() override { webkit_download_cancel(m_download.get()); }

 private:
  GObjectPtr<WebKitDownload> m_download;
};

// The file a download is saved to; empty before the policy chose one.
std::string destination_path(WebKitDownload* download) {
  const char* destination = webkit_download_get_destination(download);
  if (destination == nullptr) return {};
  const GCharPtr path(g_filename_from_uri(destination, nullptr, nullptr));
  // Text that is not a file URI is returned as it stands, the counterpart of the fallback in
  // save_to.
  return path != nullptr ? path.get() : destination;
}

// The last part of the path: /home/u/a.pdf gives a.pdf, and an empty path gives an empty name.
std::string file_name(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

gboolean decide_destination_cb(WebKitDownload* download, gchar* suggested_name, gpointer data) {
  auto* downloads = static_cast<WorkspaceDownloads*>(data);
  guarded("download", [&] {
    // Points into the download's own data, so the value is copied into the request below instead
    // of the pointer.
    const auto* started = static_cast<const WorkspaceClock::time_point*>(
        g_object_get_data(G_OBJECT(download), started_key));
    downloads->policy().download(
        {.suggested_name = suggested_name != nullptr ? suggested_name : "",
         .frame_address = download_referrer(download),
         .started = started != nullptr ? std::optional(*started) : std::nullopt,
         .download = std::make_unique<WebKitDownloadDecision>(download)});
  });
  // The destination is set once the policy has decided.
  return TRUE;
}

void progress_cb(GObject* object, GParamSpec* /*property*/, gpointer data) {
  auto* download = WEBKIT_DOWNLOAD(object);
  guarded("download", [&] {
    const std::string path = destination_path(download);
    // Without a destination there is no file name to report progress under.
    if (path.empty()) return;
    static_cast<WorkspaceDownloads*>(data)->policy().download_progress(
        file_name(path), webkit_download_get_estimated_progress(download));
  });
}

void failed_cb(WebKitDownload* download, GError* error, gpointer data) {
  auto* downloads = static_cast<WorkspaceDownloads*>(data);
  guarded("download", [&] {
    // Set for cancelled downloads too, before the early return, because "finished" follows in both
    // cases and finished_cb would otherwise report a success.
    g_object_set_data(G_OBJECT(download), failed_key, GINT_TO_POINTER(1));
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
      downloads->policy().download_cancelled();
      return;
    }
    downloads->policy().download_failed(file_name(destination_path(download)),
                                        error != nullptr ? error->message : "");
  });
}

// Comes last, after "failed" when the download failed.
void finished_cb(WebKitDownload* download, gpointer data) {
  auto* downloads = static_cast<WorkspaceDownloads*>(data);
  guarded("download", [&] {
    const std::string path = destination_path(download);
    if (!path.empty() && g_object_get_data(G_OBJECT(download), failed_key) == nullptr) {
      downloads->policy().download_finished(path);
    }
    // Has to be the last step for this download, since it disconnects the handlers and gives up
    // the held reference.
    downloads->forget(download);
  });
}

}  // namespace

std::string download_referrer(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  SoupMessageHeaders* headers =
      request != nullptr ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* referrer =
      headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return referrer != nullptr ? referrer : "";
}

// The handlers carry this object as their data; a download that outlives it would otherwise call
// them with a dangling pointer.
WorkspaceDownloads::~WorkspaceDownloads() {
  for (const auto& download : m_downloads)
    g_signal_handlers_disconnect_by_data(download.get(), this);
}

// Expects a download it does not hold yet: a second call would connect every handler again and
// report each event twice. The start time is freed by the deleter when the download is finalized
// or the key is overwritten.
void WorkspaceDownloads::take(WebKitDownload* download) {
  // When it started, to tell a download the user clicked for from one the page started
  // on its own.
  g_object_set_data_full(G_OBJECT(download), started_key,
                         new WorkspaceClock::time_point(WorkspaceClock::now()),
                         [](gpointer at) { delete static_cast<WorkspaceClock::time_point*>(at); });
  m_downloads.emplace_back(WEBKIT_DOWNLOAD(g_object_ref(download)));
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination_cb), this);
  g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(progress_cb), this);
  g_signal_connect(download, "failed", G_CALLBACK(failed_cb), this);
  g_signal_connect(download, "finished", G_CALLBACK(finished_cb), this);
}

void WorkspaceDownloads::forget(WebKitDownload* download) {
  // Disconnecting comes before the erase, as the reference dropped there could be the last one.
  g_signal_handlers_disconnect_by_data(download, this);
  std::erase_if(m_downloads, [&](const auto& held) { return held.get() == download; });
}

}  // namespace dervalon::shell::gtk

/*
 * Shows one notice at a time in a GtkInfoBar and acts on its buttons. show() fills the label, the
 * progress bar and the buttons from the notice and keeps the finished file's path in m_file.
 * Button presses come back through response_cb to respond(), which hides the bar or opens that
 * file or its folder. A launch that fails goes back through show() as an error notice.
 */
#include "shell/platform/gtk/notice_bar.hpp"

#include <filesystem>

#include "shell/platform/gtk/glib_holders.hpp"
#include "shell/platform/gtk/guarded.hpp"

namespace dervalon::shell::gtk {
namespace {

void response_cb(GtkInfoBar* /*bar*/, gint response, gpointer data) {
  guarded("notice", [&] { static_cast<NoticeBar*>(data)->respond(response); });
}

GtkMessageType message_type(WorkspaceNotice::Kind kind) {
  switch (kind) {
    case WorkspaceNotice::Kind::warning:
      return GTK_MESSAGE_WARNING;
    case WorkspaceNotice::Kind::error:
      return GTK_MESSAGE_ERROR;
    case WorkspaceNotice::Kind::info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// Opens `file`'s folder in the file manager with the file selected; without one, the
// folder opens.
void reveal(const std::string& file, GErrorHolder& error) {
  const GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
  // The "^as" format below reads a null-terminated array, hence the trailing nullptr.
  const char* uris[] = {uri.get(), nullptr};
  const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  // Waits for the reply on the calling thread, for at most 2000 ms. With no session bus, or when
  // the call fails or times out, `shown` is null and the folder is launched instead.
  const GVariantPtr shown(bus == nullptr
                              ? nullptr
                              : g_dbus_connection_call_sync(
                                    bus.get(), "org.freedesktop.FileManager1",
                                    "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                    "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
  if (shown != nullptr) return;
  // For /home/a/rapor.pdf this is /home/a.
  const std::string folder = std::filesystem::path(file).parent_path().string();
  const GCharPtr folder_uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
  if (folder_uri != nullptr)
    g_app_info_launch_default_for_uri(folder_uri.get(), nullptr, error.out());
}

}  // namespace

NoticeBar::NoticeBar() {
  m_bar = gtk_info_bar_new();
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(m_bar), TRUE);
  m_label = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(m_label), PANGO_ELLIPSIZE_MIDDLE);
  m_progress = gtk_progress_bar_new();
  gtk_widget_set_size_request(m_progress, 160, -1);
  gtk_widget_set_valign(m_progress, GTK_ALIGN_CENTER);
  GtkWidget* content = gtk_info_bar_get_content_area(GTK_INFO_BAR(m_bar));
  gtk_box_pack_start(GTK_BOX(content), m_label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), m_progress, FALSE, FALSE, 0);
  m_open = gtk_info_bar_add_button(GTK_INFO_BAR(m_bar), "Aç", GTK_RESPONSE_ACCEPT);
  m_reveal = gtk_info_bar_add_button(GTK_INFO_BAR(m_bar), "Klasörde göster", GTK_RESPONSE_APPLY);
  // The children are shown once and the bar alone is hidden again, so show() has only the bar, the
  // progress bar and the two file buttons to switch. Setting no-show-all last keeps a
  // gtk_widget_show_all() on the window from bringing up an empty bar.
  gtk_widget_show_all(m_bar);
  gtk_widget_hide(m_bar);
  gtk_widget_set_no_show_all(m_bar, TRUE);
  g_signal_connect(m_bar, "response", G_CALLBACK(response_cb), this);
}

// The handler carries `this`, so it must not stay connected once the object is gone.
NoticeBar::~NoticeBar() { g_signal_handlers_disconnect_by_data(m_bar, this); }

void NoticeBar::show(const WorkspaceNotice& notice) {
  // An empty path hides both file buttons below and makes respond() ignore their responses.
  m_file = notice.finished_file;
  const bool file_actions = !m_file.empty();
  gtk_label_set_text(GTK_LABEL(m_label), notice.text.c_str());
  gtk_info_bar_set_message_type(GTK_INFO_BAR(m_bar), message_type(notice.kind));
  // Without a fraction the progress bar is hidden; a fraction of 0.4 shows it 40 percent full.
  gtk_widget_set_visible(m_progress, notice.fraction.has_value());
  if (notice.fraction)
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(m_progress), *notice.fraction);
  gtk_widget_set_visible(m_open, file_actions);
  gtk_widget_set_visible(m_reveal, file_actions);
  gtk_widget_show(m_bar);
  gtk_info_bar_set_revealed(GTK_INFO_BAR(m_bar), TRUE);
}

void NoticeBar::respond(gint response) {
  if (response == GTK_RESPONSE_CLOSE) {
    gtk_info_bar_set_revealed(GTK_INFO_BAR(m_bar), FALSE);
    gtk_widget_hide(m_bar);
    return;
  }
  if (m_file.empty()) return;
  GErrorHolder error;
  if (response == GTK_RESPONSE_ACCEPT) {
    const GCharPtr uri(g_filename_to_uri(m_file.c_str(), nullptr, nullptr));
    if (uri != nullptr) g_app_info_launch_default_for_uri(uri.get(), nullptr, error.out());
  } else if (response == GTK_RESPONSE_APPLY) {
    reveal(m_file, error);
  }
  if (error) {
    // The empty finished_file clears m_file, so the error notice carries no file buttons.
    show({.kind = WorkspaceNotice::Kind::error,
          .text = "Açılamadı: " + error.message(),
          .fraction = {},
          .finished_file = {}});
  }
}

}  // namespace dervalon::shell::gtk

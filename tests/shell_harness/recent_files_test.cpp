// The shell with GTK's own file chooser: a document picked and put into the vault
// leaves no trace in the desktop's list of recently used files.
#include <filesystem>

#include "harness.hpp"

namespace dervalon::shell {
namespace {

using namespace harness;

class RealDialogs : public Harness {
 protected:
  std::unique_ptr<DialogService> dialog_service() override { return nullptr; }
};

// Answers the first file chooser that appears with `path`, as a user would: the file
// is selected in the dialog, and the dialog is accepted once it shows the selection.
class ChooserAnswer {
 public:
  explicit ChooserAnswer(std::filesystem::path path) : m_path(std::move(path)) {
    m_source = g_timeout_add(50, &ChooserAnswer::poll, this);
  }
  ChooserAnswer(const ChooserAnswer&) = delete;
  ChooserAnswer& operator=(const ChooserAnswer&) = delete;
  ~ChooserAnswer() {
    if (m_source != 0) g_source_remove(m_source);
  }

  [[nodiscard]] bool answered() const { return m_answered; }

 private:
  static gboolean poll(gpointer data) {
    auto* self = static_cast<ChooserAnswer*>(data);
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* chooser = nullptr;
    for (GList* item = toplevels; item != nullptr; item = item->next) {
      auto* widget = static_cast<GtkWidget*>(item->data);
      if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_mapped(widget)) chooser = widget;
    }
    g_list_free(toplevels);
    if (chooser == nullptr) return G_SOURCE_CONTINUE;
    gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    const bool shown = chosen != nullptr && self->m_path == chosen;
    g_free(chosen);
    if (!shown) {
      // The folder loads before the file is selected in it; asked again until it shows.
      gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), self->m_path.c_str());
      return G_SOURCE_CONTINUE;
    }
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    self->m_answered = true;
    self->m_source = 0;
    return G_SOURCE_REMOVE;
  }

  std::filesystem::path m_path;
  guint m_source = 0;
  bool m_answered = false;
};

TEST_F(RealDialogs, AnImportThroughTheFileChooserIsNotRecordedAsRecentlyUsed) {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  ASSERT_NE(data_home, nullptr);
  const std::filesystem::path recent = std::filesystem::path(data_home) / "recently-used.xbel";
  std::filesystem::remove(recent);

  WebKitWebView* view = open_vault();
  const auto source = dirs.root() / "gizli-rapor.txt";
  test::write_file(source, "yalnızca kasada kalacak");

  // The page asks for a file exactly as its add button does, and imports the answer.
  const ChooserAnswer answer(source);
  EXPECT_EQ(invoke(view, "dialog.open"), "ok \"" + source.string() + "\"");
  ASSERT_TRUE(answer.answered());
  EXPECT_EQ(invoke(view, "vault_import_file",
                   "{path: '" + source.string() + "', passphrase: 'uzun bir parola'}")
                .substr(0, 3),
            "ok ");
  EXPECT_NE(test::read_file(dirs.index()).find("gizli-rapor.txt"), std::string::npos);

  // GTK writes the list a moment after a file is added to it.
  pause_for(2);
  if (std::filesystem::exists(recent)) {
    EXPECT_EQ(test::read_file(recent).find("gizli-rapor"), std::string::npos)
        << test::read_file(recent);
  }
}

}  // namespace
}  // namespace dervalon::shell

// GTK's own dialogs as the shell shows them, in the C locale, where GTK's stock buttons
// would be English: our confirmations carry Turkish buttons of our own, and the file
// picker opens in the home folder, then where the user last picked. Also the reasons the
// workspace's error page gives for common network failures.
#include <filesystem>

#include "harness.hpp"
#include "shell/network_failure.hpp"

namespace dervalon::shell {
namespace {

using namespace harness;

// The first mapped dialog of `type`, or null.
GtkWidget* shown_dialog(GType type) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    auto* widget = static_cast<GtkWidget*>(item->data);
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type) && gtk_widget_get_mapped(widget)) found = widget;
  }
  g_list_free(toplevels);
  return found;
}

std::string button_label(GtkWidget* dialog, gint response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
  return button != nullptr ? gtk_button_get_label(GTK_BUTTON(button)) : "(none)";
}

// Answers the next confirmation with `response`, noting its two buttons' labels.
class ConfirmationAnswer {
 public:
  explicit ConfirmationAnswer(gint response) : m_response(response) {
    m_source = g_timeout_add(50, &ConfirmationAnswer::poll, this);
  }
  ConfirmationAnswer(const ConfirmationAnswer&) = delete;
  ConfirmationAnswer& operator=(const ConfirmationAnswer&) = delete;
  ~ConfirmationAnswer() {
    if (m_source != 0) g_source_remove(m_source);
  }
  std::string accept;
  std::string cancel;

 private:
  static gboolean poll(gpointer data) {
    auto* self = static_cast<ConfirmationAnswer*>(data);
    GtkWidget* dialog = shown_dialog(GTK_TYPE_MESSAGE_DIALOG);
    if (dialog == nullptr) return G_SOURCE_CONTINUE;
    self->accept = button_label(dialog, GTK_RESPONSE_OK);
    self->cancel = button_label(dialog, GTK_RESPONSE_CANCEL);
    self->m_source = 0;
    gtk_dialog_response(GTK_DIALOG(dialog), self->m_response);
    return G_SOURCE_REMOVE;
  }
  gint m_response;
  guint m_source = 0;
};

// Picks `path` in the next file chooser, noting the folder it opened in.
class PickAnswer {
 public:
  explicit PickAnswer(std::filesystem::path path) : m_path(std::move(path)) {
    m_source = g_timeout_add(50, &PickAnswer::poll, this);
  }
  PickAnswer(const PickAnswer&) = delete;
  PickAnswer& operator=(const PickAnswer&) = delete;
  ~PickAnswer() {
    if (m_source != 0) g_source_remove(m_source);
  }
  std::string opened_in;

 private:
  static gboolean poll(gpointer data) {
    auto* self = static_cast<PickAnswer*>(data);
    GtkWidget* chooser = shown_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG);
    if (chooser == nullptr) return G_SOURCE_CONTINUE;
    if (self->opened_in.empty()) {
      // The folder the chooser shows once it has loaded it, before anything is selected.
      gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
      if (folder != nullptr) self->opened_in = folder;
      g_free(folder);
      return G_SOURCE_CONTINUE;
    }
    gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    const bool shown = chosen != nullptr && self->m_path == chosen;
    g_free(chosen);
    if (!shown) {
      gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), self->m_path.c_str());
      return G_SOURCE_CONTINUE;
    }
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    self->m_source = 0;
    return G_SOURCE_REMOVE;
  }
  std::filesystem::path m_path;
  guint m_source = 0;
};

class DialogsInCLocale : public Harness {
 protected:
  std::unique_ptr<DialogService> dialog_service() override { return nullptr; }
};

TEST_F(DialogsInCLocale, ConfirmationsShowOurTurkishButtons) {
  // GTK's own buttons would be English here.
  ASSERT_STREQ(g_dgettext("gtk30", "_Cancel"), "_Cancel");
  WebKitWebView* view = open_vault();
  struct Case {
    std::string args;
    gint response;
    std::string accept;
    std::string reply;
  };
  const Case cases[] = {
      {"{message: 'Emin misiniz?'}", GTK_RESPONSE_OK, "Tamam", "ok true"},
      {"{message: '\"a.pdf\" silinsin mi?', accept: 'Sil'}", GTK_RESPONSE_OK, "Sil", "ok true"},
      {"{message: '\"a.pdf\" zaten var.', accept: 'Üzerine_yaz'}", GTK_RESPONSE_CANCEL,
       "Üzerine_yaz", "ok false"},
  };
  for (const Case& c : cases) {
    const ConfirmationAnswer answer(c.response);
    EXPECT_EQ(invoke(view, "dialog.confirm", c.args), c.reply) << c.args;
    EXPECT_EQ(answer.accept, c.accept) << c.args;
    EXPECT_EQ(answer.cancel, "İptal") << c.args;
  }
  // The permission prompt and the quit question name their answers too.
  for (const auto& [accept, cancel] :
       {std::pair<std::string, std::string>{"İzin ver", "Engelle"}, {"Çık", "Vazgeç"}}) {
    const ConfirmationAnswer answer(GTK_RESPONSE_CANCEL);
    std::optional<bool> said;
    shell->dialogs().confirm("main", "İzin isteği", "Soru", {.accept = accept, .cancel = cancel},
                             [&](bool yes) { said = yes; });
    ASSERT_TRUE(run_until([&] { return said.has_value(); }));
    EXPECT_FALSE(*said);
    EXPECT_EQ(answer.accept, accept);
    EXPECT_EQ(answer.cancel, cancel);
  }
}

TEST_F(DialogsInCLocale, ThePickerOpensAtHomeThenWhereTheUserLastPicked) {
  WebKitWebView* view = open_vault();
  const std::filesystem::path home = g_get_home_dir();
  const auto folder = dirs.root() / "Belgeler";
  std::filesystem::create_directories(folder);
  const auto first = folder / "rapor.txt";
  const auto second = folder / "ek.txt";
  test::write_file(first, "1");
  test::write_file(second, "2");

  const PickAnswer pick_first(first);
  EXPECT_EQ(invoke(view, "dialog.open"), "ok \"" + first.string() + "\"");
  EXPECT_EQ(std::filesystem::path(pick_first.opened_in), home);
  const PickAnswer pick_second(second);
  EXPECT_EQ(invoke(view, "dialog.open"), "ok \"" + second.string() + "\"");
  EXPECT_EQ(std::filesystem::path(pick_second.opened_in), folder);
}

class LoadFailureReasons : public Harness {};

TEST_F(LoadFailureReasons, CommonNetworkFailuresAreToldInTurkishWithTheEnginesTextBelow) {
  RoutedServer plain;  // answers HTTP, so a TLS handshake with it fails
  const bool online =
      g_network_monitor_get_network_available(g_network_monitor_get_default()) != FALSE;
  struct Case {
    std::string address;
    NetworkFailure kind;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(dervalon::test::closed_port()) + "/ws",
       NetworkFailure::connection_refused},
      {"https://127.0.0.1:" + std::to_string(plain.port()) + "/ws",
       NetworkFailure::secure_connection},
      {"http://olmayan-ad.invalid/ws", NetworkFailure::name_not_resolved},
  };
  for (const Case& c : cases) {
    if (shell->has_window("main")) gtk_widget_destroy(shell->window_widget("main"));
    ASSERT_TRUE(run_until([&] { return !shell->has_window("main"); }));
    ::setenv("DERVALON_WEB_URL", c.address.c_str(), 1);
    ASSERT_TRUE(open_workspace_window(*shell));
    WebKitWebView* view = shell->web_view("main");
    ASSERT_TRUE(run_until(
        [&] { return run_js(view, "return document.title;") == "Çalışma alanına ulaşılamıyor"; },
        30))
        << c.address;
    const std::string sentence(network_failure_sentence(online ? c.kind : NetworkFailure::offline));
    const std::string text = run_js(view, "return document.body.innerText;");
    EXPECT_NE(text.find("Neden: " + sentence), std::string::npos) << c.address << "\n" << text;
    // The engine's own words follow, in small print.
    EXPECT_NE(run_js(view, "return document.querySelector('p.engine small').textContent;"), "")
        << c.address << "\n"
        << text;
  }
}

}  // namespace
}  // namespace dervalon::shell

// Dialogs in the workspace window open only for what the user did, one at a time,
// and quitting cancels whatever dialog is open.
#include <string>
#include <vector>

#include "harness.hpp"

namespace dervalon::shell {
namespace {

using namespace harness;

const std::string attachment_body = "içerik";
const std::string attachment =
    "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
    "Content-Disposition: attachment; filename=\"rapor.txt\"\r\nContent-Length: " +
    std::to_string(attachment_body.size()) + "\r\nConnection: close\r\n\r\n" + attachment_body;

// A page that is one big element, for a click anywhere to reach it.
std::string whole_page(const std::string& element) {
  return "<!doctype html><meta charset='utf-8'><title>ws</title><body style='margin:0'>" + element;
}

// Looks for dialogs every 50 ms from a timer, which also runs inside a dialog's
// own loop; `seen` runs once with the first dialog found.
class DialogWatch {
 public:
  explicit DialogWatch(std::function<void(const std::string&)> seen) : m_seen(std::move(seen)) {
    m_source = g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<DialogWatch*>(data);
          const auto dialogs = open_dialogs();
          if (dialogs.empty()) return G_SOURCE_CONTINUE;
          self->found = dialogs.front();
          self->m_source = 0;
          self->m_seen(self->found);
          return G_SOURCE_REMOVE;
        },
        this);
  }
  ~DialogWatch() {
    if (m_source != 0) g_source_remove(m_source);
  }
  DialogWatch(const DialogWatch&) = delete;
  DialogWatch& operator=(const DialogWatch&) = delete;
  std::string found;

 private:
  std::function<void(const std::string&)> m_seen;
  guint m_source = 0;
};

class Dialogs : public Harness {};

TEST_F(Dialogs, DownloadsThePageStartsByItselfAskOnceAndSaveDialogsQueue) {
  RoutedServer server;
  server.route("/file", attachment);
  server.set_page("/frames", whole_page("<iframe src='/file' style='display:none'></iframe>"
                                        "<iframe src='/file' style='display:none'></iframe>"
                                        "<iframe src='/file' style='display:none'></iframe>"));
  server.set_page("/link", whole_page("<a href='/file' style='display:block;width:100vw;"
                                      "height:100vh'>indir</a>"));
  const std::string site = "127.0.0.1:" + std::to_string(server.port());
  const std::string question =
      "confirm@main:" + site + " dosya indirmek istiyor. İzin verilsin mi? [İzin ver|Engelle]";
  const std::string save = "save@main:" + std::string(g_get_home_dir()) + "/rapor.txt";

  // Three downloads from hidden frames at load: one question, refused, no dialog.
  dialogs().next_answer = false;
  WebKitWebView* view = open_workspace(server.origin() + "/frames");
  ASSERT_TRUE(run_until([&] { return server.count("/file") == 3; }));
  pause_for(1.5);
  EXPECT_EQ(dialogs().calls, std::vector<std::string>{question});

  // A download the user clicks for opens the save dialog without asking.
  ASSERT_TRUE(load_from(view, server, "/link"));
  ASSERT_TRUE(wait_loaded(view));
  ASSERT_TRUE(click(window(), 300, 300));
  ASSERT_TRUE(run_until([&] { return dialogs().calls.size() == 2; }));
  EXPECT_EQ(dialogs().calls.back(), save);

  // Save dialogs come one at a time.
  dialogs().hold_saves = true;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(click(window(), 300, 300));
    pause_for(0.3);
  }
  ASSERT_TRUE(run_until([&] { return server.count("/file") == 7; }));
  pause_for(1);
  ASSERT_EQ(dialogs().held_saves.size(), 1u);
  for (std::size_t answered = 1; answered <= 3; ++answered) {
    auto answer = std::move(dialogs().held_saves[answered - 1]);
    answer(std::nullopt);
    if (answered < 3) {
      EXPECT_TRUE(run_until([&] { return dialogs().held_saves.size() == answered + 1; }));
    }
  }
  pause_for(0.5);
  EXPECT_EQ(dialogs().held_saves.size(), 3u);
}

// A file the engine cannot show, sent without Content-Disposition behind a plain
// link, is a download like any other: the same gate, one request, the page stays.
TEST_F(Dialogs, AResponseTheEngineCannotShowBecomesADownload) {
  const std::string body = "içerik";
  RoutedServer server;
  server.route("/veri.bin",
               "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  server.set_page("/link", whole_page("<a href='/veri.bin' style='display:block;width:100vw;"
                                      "height:100vh'>indir</a>"));
  server.set_page("/frame", whole_page("<iframe src='/veri.bin' style='display:none'></iframe>"));
  const std::string site = "127.0.0.1:" + std::to_string(server.port());
  const std::string save = "save@main:" + std::string(g_get_home_dir()) + "/veri.bin";
  const std::string question =
      "confirm@main:" + site + " dosya indirmek istiyor. İzin verilsin mi? [İzin ver|Engelle]";

  // The user clicks the link: the save dialog, once, and the page stays.
  WebKitWebView* view = open_workspace(server.origin() + "/link");
  ASSERT_TRUE(click(window(), 300, 300));
  ASSERT_TRUE(run_until([&] { return !dialogs().calls.empty(); }, 10))
      << "no dialog; requests: " << server.count("/veri.bin");
  pause_for(2.5);
  EXPECT_EQ(dialogs().calls, std::vector<std::string>{save});
  EXPECT_EQ(server.count("/veri.bin"), 1);
  EXPECT_EQ(server.count("/link"), 1);
  EXPECT_STREQ(webkit_web_view_get_uri(view), (server.origin() + "/link").c_str());

  // A hidden frame gets it with no user action: the site's question first.
  dialogs().next_answer = false;
  ASSERT_TRUE(load_from(view, server, "/frame"));
  ASSERT_TRUE(run_until([&] { return dialogs().calls.size() == 2; }, 10));
  pause_for(2.5);
  EXPECT_EQ(dialogs().calls.back(), question);
  EXPECT_EQ(dialogs().calls.size(), 2u);
  EXPECT_EQ(server.count("/veri.bin"), 2);
}

// Downloads are judged by the frame that started them. The workspace's page starts one
// by itself and the user allows its site; then a frame of that site starts one of its
// own (saved without asking again), and a frame of another site does (refused, though
// the workspace's site is allowed and the frame sits in its page).
TEST_F(Dialogs, AFramesDownloadIsJudgedByTheFramesSite) {
  RoutedServer workspace;
  RoutedServer other;
  const std::string elsewhere = "http://localhost:" + std::to_string(other.port());
  const std::string by_itself =
      "<script>addEventListener('load', () => location.href = '/file')</script>";
  for (RoutedServer* server : {&workspace, &other}) {
    server->route("/file", attachment);
    server->set_page("/frame", whole_page("frame" + by_itself));
  }
  workspace.set_page("/ws", whole_page("<p>ws"));
  workspace.set_page("/own", whole_page("<iframe src='/frame'></iframe>"));
  workspace.set_page("/embeds", whole_page("<iframe src='" + elsewhere + "/frame'></iframe>"));
  const std::string site = "127.0.0.1:" + std::to_string(workspace.port());
  const std::string save = "save@main:" + std::string(g_get_home_dir()) + "/rapor.txt";
  WebKitWebView* view = open_workspace(workspace.origin() + "/ws");

  dialogs().next_answer = true;
  run_js(view, "location.href = '/file'; return 1;");
  ASSERT_TRUE(run_until([&] { return dialogs().calls.size() == 2; }));
  EXPECT_EQ(dialogs().calls,
            (std::vector<std::string>{"confirm@main:" + site +
                                          " dosya indirmek istiyor. İzin verilsin mi? "
                                          "[İzin ver|Engelle]",
                                      save}));
  const struct {
    const char* page;
    const RoutedServer* frame_server;
    std::vector<std::string> dialogs;
  } cases[] = {
      {"/own", &workspace, {save}},
      {"/embeds", &other, {}},
  };
  for (const auto& c : cases) {
    dialogs().calls.clear();
    const int before = c.frame_server->count("/file");
    ASSERT_TRUE(load_from(view, workspace, c.page)) << c.page;
    ASSERT_TRUE(run_until([&] { return c.frame_server->count("/file") > before; })) << c.page;
    pause_for(2);
    EXPECT_EQ(dialogs().calls, c.dialogs) << c.page;
  }
}

TEST_F(Dialogs, PrintWithoutTheUserOpensNothing) {
  RoutedServer server;
  server.set_page("/ws", whole_page("<div style='width:100vw;height:100vh'"
                                    " onclick='print()'></div>"
                                    "<script>setInterval(() => print(), 200)</script>"));
  int prints = 0;
  const guint signal = g_signal_lookup("print", WEBKIT_TYPE_WEB_VIEW);
  const gulong hook = g_signal_add_emission_hook(
      signal, 0,
      [](GSignalInvocationHint*, guint, const GValue*, gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return TRUE;
      },
      &prints, nullptr);
  // A print dialog found is cancelled at once, so that a failing test does not hang.
  DialogWatch watch([](const std::string&) {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next) {
      if (GTK_IS_DIALOG(item->data))
        gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_CANCEL);
    }
    g_list_free(toplevels);
  });
  open_workspace(server.origin() + "/ws");
  ASSERT_TRUE(run_until([&] { return prints >= 5; }));
  EXPECT_EQ(watch.found, "");
  g_signal_remove_emission_hook(signal, hook);
}

// Quitting while a dialog is open: the dialog is cancelled and the program ends.
struct OpenDialog {
  const char* what;
  std::string page;
  bool by_click;       // the dialog opens on a click; else by the page's script
  std::string script;  // run in the page when not by click
  const char* dialog;  // the dialog's type
  // Another dialog that may come first: a click more than a second before its
  // download starts (a loaded machine) makes the download gate ask first.
  const char* or_first = "";
};

class QuitWithADialogOpen : public Dialogs, public ::testing::WithParamInterface<OpenDialog> {
 protected:
  // GTK's own dialogs.
  std::unique_ptr<DialogService> dialog_service() override { return nullptr; }
};

TEST_P(QuitWithADialogOpen, CancelsTheDialog) {
  const OpenDialog& row = GetParam();
  RoutedServer server;
  server.route("/file", attachment);
  server.set_page("/ws", row.page);
  WebKitWebView* view = open_workspace(server.origin() + "/ws");
  DialogWatch watch([this](const std::string&) { shell->exit(0); });
  std::string answer;
  if (row.by_click) {
    ASSERT_TRUE(click(window(), 300, 300));
  } else {
    answer = run_js(view, row.script, 20);
  }
  ASSERT_TRUE(run_until([&] { return !watch.found.empty(); }, 20));
  EXPECT_TRUE(watch.found == row.dialog || watch.found == row.or_first) << watch.found;
  EXPECT_EQ(exits, 1);
  pause_for(0.5);
  EXPECT_TRUE(open_dialogs().empty()) << open_dialogs().front();
  if (!row.by_click) {
    EXPECT_EQ(answer, "denied");
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, QuitWithADialogOpen,
    ::testing::Values(
        OpenDialog{"print",
                   whole_page("<div style='width:100vw;height:100vh' onclick='print()'></div>"),
                   true, "", "GtkPrintUnixDialog"},
        OpenDialog{"file chooser",
                   whole_page("<input type='file' style='width:100vw;height:100vh'>"), true, "",
                   "GtkFileChooserDialog"},
        OpenDialog{"save",
                   whole_page("<a href='/file' style='display:block;width:100vw;"
                              "height:100vh'>indir</a>"),
                   true, "", "GtkFileChooserDialog", "GtkMessageDialog"},
        OpenDialog{"permission", whole_page("<p>izin"), false,
                   "return await Notification.requestPermission();", "GtkMessageDialog"}),
    [](const ::testing::TestParamInfo<OpenDialog>& row) {
      std::string name = row.param.what;
      for (char& c : name) {
        if (c == ' ') c = '_';
      }
      return name;
    });

}  // namespace
}  // namespace dervalon::shell

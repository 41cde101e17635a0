// A page's alert(), confirm() and prompt() in the workspace window: our own Turkish
// dialog, modal to the window and naming the site, never the engine's; from the second
// dialog of a document on it offers to stop the page's dialogs.
#include <string>
#include <vector>

#include "harness.hpp"

namespace dervalon::shell {
namespace {

using namespace harness;

// The texts of the labels and buttons under `widget`, in order.
void collect_texts(GtkWidget* widget, std::vector<std::string>& texts) {
  if (!gtk_widget_get_visible(widget)) return;
  if (GTK_IS_LABEL(widget)) texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
          collect_texts(child, *static_cast<std::vector<std::string>*>(data));
        },
        &texts);
  }
}

// The first visible widget of `type` under `widget`.
GtkWidget* find_visible(GtkWidget* widget, GType type) {
  if (!gtk_widget_get_visible(widget)) return nullptr;
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  struct Search {
    GType type;
    GtkWidget* found = nullptr;
  } search{type};
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        auto* s = static_cast<Search*>(data);
        if (s->found == nullptr) s->found = find_visible(child, s->type);
      },
      &search);
  return search.found;
}

// Whether a widget whose type is the engine's own script dialog is under `widget`.
bool holds_engine_dialog(GtkWidget* widget) {
  if (std::string(G_OBJECT_TYPE_NAME(widget)).find("ScriptDialog") != std::string::npos) {
    return true;
  }
  if (!GTK_IS_CONTAINER(widget)) return false;
  bool found = false;
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        if (holds_engine_dialog(child)) *static_cast<bool*>(data) = true;
      },
      &found);
  return found;
}

// What the test saw of one dialog, and how it answers it.
struct Seen {
  std::string title;
  std::vector<std::string> texts;  // labels and buttons
  std::string entry;               // the text field's text, if it has one
  bool stop_offered = false;
  bool modal_to_window = false;
};
struct Answer {
  bool accept = true;
  std::string text;  // typed into the text field, if it has one
  bool stop = false;
};

// Answers each dialog that opens, from a timer that also runs while the page waits,
// with the next of `answers`.
class DialogAnswerer {
 public:
  DialogAnswerer(GtkWidget* window, std::vector<Answer> answers)
      : m_window(window), m_answers(std::move(answers)) {
    m_source = g_timeout_add(50, &DialogAnswerer::tick, this);
  }
  ~DialogAnswerer() { g_source_remove(m_source); }
  DialogAnswerer(const DialogAnswerer&) = delete;
  DialogAnswerer& operator=(const DialogAnswerer&) = delete;
  std::vector<Seen> seen;

 private:
  static gboolean tick(gpointer data) {
    auto* self = static_cast<DialogAnswerer*>(data);
    const auto dialogs = visible_dialogs();
    if (dialogs.empty() || self->seen.size() >= self->m_answers.size()) return G_SOURCE_CONTINUE;
    GtkWidget* dialog = dialogs.front();
    Seen seen;
    seen.title =
        gtk_window_get_title(GTK_WINDOW(dialog)) ? gtk_window_get_title(GTK_WINDOW(dialog)) : "";
    collect_texts(dialog, seen.texts);
    seen.modal_to_window =
        gtk_window_get_modal(GTK_WINDOW(dialog)) != FALSE &&
        gtk_window_get_transient_for(GTK_WINDOW(dialog)) == GTK_WINDOW(self->m_window);
    GtkWidget* check = find_visible(dialog, GTK_TYPE_CHECK_BUTTON);
    seen.stop_offered = check != nullptr;
    const Answer& answer = self->m_answers[self->seen.size()];
    if (GtkWidget* entry = find_visible(dialog, GTK_TYPE_ENTRY)) {
      seen.entry = gtk_entry_get_text(GTK_ENTRY(entry));
      gtk_entry_set_text(GTK_ENTRY(entry), answer.text.c_str());
    }
    if (check != nullptr && answer.stop) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), TRUE);
    }
    self->seen.push_back(std::move(seen));
    gtk_dialog_response(GTK_DIALOG(dialog), answer.accept ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
    return G_SOURCE_CONTINUE;
  }

  GtkWidget* m_window;
  std::vector<Answer> m_answers;
  guint m_source = 0;
};

class ScriptDialogs : public Harness {};

TEST_F(ScriptDialogs, OurDialogNamesTheSiteAndFromTheSecondOnOffersToStopThePage) {
  RoutedServer server;
  server.set_page("/ws", "<!doctype html><meta charset='utf-8'><title>ws</title><p>ws");
  WebKitWebView* view = open_workspace(server.origin() + "/ws");
  const std::string title = "127.0.0.1:" + std::to_string(server.port()) + " sitesinin iletisi";
  const std::string stop = "Bu sayfanın başka iletişim kutusu açmasını engelle";

  DialogAnswerer answerer(window(), {{.accept = true, .text = {}, .stop = false},
                                     {.accept = true, .text = {}, .stop = false},
                                     {.accept = true, .text = "yanıt", .stop = true},
                                     {.accept = true, .text = {}, .stop = false}});
  // Once stopped, the page's dialogs are answered as closed ones, without showing.
  EXPECT_EQ(run_js(view,
                   "alert('bir'); const a = confirm('iki');"
                   "const b = prompt('üç', 'varsayılan'); alert('dört');"
                   "const c = confirm('beş'); const d = prompt('altı');"
                   "return [a, b, c, d].join(',');",
                   60),
            "true,yanıt,false,");
  ASSERT_EQ(answerer.seen.size(), 3u);
  const struct {
    std::vector<std::string> texts;
    std::string entry;
    bool stop_offered;
  } expected[] = {
      {{title, "bir", "Tamam"}, "", false},
      {{title, "iki", stop, "İptal", "Tamam"}, "", true},
      {{title, "üç", stop, "İptal", "Tamam"}, "varsayılan", true},
  };
  for (std::size_t i = 0; i < answerer.seen.size(); ++i) {
    const Seen& seen = answerer.seen[i];
    EXPECT_EQ(seen.title, title) << i;
    EXPECT_EQ(seen.texts, expected[i].texts) << i;
    EXPECT_EQ(seen.entry, expected[i].entry) << i;
    EXPECT_EQ(seen.stop_offered, expected[i].stop_offered) << i;
    EXPECT_TRUE(seen.modal_to_window) << i;
  }
  EXPECT_FALSE(holds_engine_dialog(window()));

  // Another document starts anew: its first dialog shows, without the stop box.
  ASSERT_TRUE(load_from(view, server, "/ws"));
  ASSERT_TRUE(wait_loaded(view));
  EXPECT_EQ(run_js(view, "alert('yedi'); return 'sonra';", 30), "sonra");
  ASSERT_EQ(answerer.seen.size(), 4u);
  EXPECT_EQ(answerer.seen[3].texts, (std::vector<std::string>{title, "yedi", "Tamam"}));
  EXPECT_FALSE(holds_engine_dialog(window()));
}

}  // namespace
}  // namespace dervalon::shell

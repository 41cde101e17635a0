/*
 * Joins a GTK search bar to the find controller of one web view. Signals from the entry and the
 * buttons lead to one search routine, which starts a new search or steps through the current one;
 * the controller's answers come back later as signals and end in the match label. The controller's
 * own search text is the record of what was last looked for.
 */
#include "shell/platform/gtk/find_bar.hpp"

#include <string>

#include "shell/platform/gtk/guarded.hpp"

namespace dervalon::shell::gtk {
namespace {

void next_cb(GtkWidget* /*widget*/, gpointer data) {
  guarded("find", [&] { static_cast<FindBar*>(data)->find(false); });
}

void previous_cb(GtkWidget* /*widget*/, gpointer data) {
  guarded("find", [&] { static_cast<FindBar*>(data)->find(true); });
}

void mode_cb(GObject* /*bar*/, GParamSpec* /*property*/, gpointer data) {
  guarded("find", [&] { static_cast<FindBar*>(data)->mode_changed(); });
}

void counted_cb(WebKitFindController* /*finder*/, guint count, gpointer data) {
  guarded("find", [&] { static_cast<FindBar*>(data)->show_matches(count); });
}

void not_found_cb(WebKitFindController* /*finder*/, gpointer data) {
  guarded("find", [&] { static_cast<FindBar*>(data)->show_matches(0); });
}

}  // namespace

FindBar::FindBar(WebKitWebView* view) : m_view(view) {
  m_entry = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(m_entry), "Sayfada bul");
  m_matches = gtk_label_new("");
  m_previous = gtk_button_new_from_icon_name("go-up-symbolic", GTK_ICON_SIZE_BUTTON);
  m_next = gtk_button_new_from_icon_name("go-down-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(m_previous, "Önceki");
  gtk_widget_set_tooltip_text(m_next, "Sonraki");
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  for (GtkWidget* part : {m_entry, m_previous, m_next, m_matches}) {
    gtk_box_pack_start(GTK_BOX(row), part, FALSE, FALSE, 0);
  }
  m_bar = gtk_search_bar_new();
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(m_bar), TRUE);
  gtk_container_add(GTK_CONTAINER(m_bar), row);
  // The entry sits in a box, not directly in the bar, so the bar has to be told which entry it
  // serves.
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(m_bar), GTK_ENTRY(m_entry));

  g_signal_connect(m_entry, "search-changed", G_CALLBACK(next_cb), this);
  g_signal_connect(m_entry, "next-match", G_CALLBACK(next_cb), this);
  g_signal_connect(m_entry, "previous-match", G_CALLBACK(previous_cb), this);
  g_signal_connect(m_entry, "activate", G_CALLBACK(next_cb), this);
  g_signal_connect(m_next, "clicked", G_CALLBACK(next_cb), this);
  g_signal_connect(m_previous, "clicked", G_CALLBACK(previous_cb), this);
  g_signal_connect(m_bar, "notify::search-mode-enabled", G_CALLBACK(mode_cb), this);
  WebKitFindController* finder = webkit_web_view_get_find_controller(m_view);
  g_signal_connect(finder, "counted-matches", G_CALLBACK(counted_cb), this);
  g_signal_connect(finder, "failed-to-find-text", G_CALLBACK(not_found_cb), this);
}

// The handlers carry a bare `this`, and the find controller belongs to the view, so a later signal
// would reach a freed object. No reference is held on the widgets or the view: they must still
// exist here. The match label has no handler to remove.
FindBar::~FindBar() {
  for (GtkWidget* part : {m_entry, m_next, m_previous, m_bar}) {
    g_signal_handlers_disconnect_by_data(part, this);
  }
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(m_view), this);
}

bool FindBar::is_open() const {
  return gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(m_bar)) != FALSE;
}

void FindBar::open() {
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(m_bar), TRUE);
  gtk_widget_grab_focus(m_entry);
}

void FindBar::close() { gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(m_bar), FALSE); }

void FindBar::find(bool backwards) {
  WebKitFindController* finder = webkit_web_view_get_find_controller(m_view);
  const char* text = gtk_entry_get_text(GTK_ENTRY(m_entry));
  // Without the empty label, the count of the previous text would stay beside an empty entry.
  if (text[0] == '\0') {
    webkit_find_controller_search_finish(finder);
    gtk_label_set_text(GTK_LABEL(m_matches), "");
    return;
  }
  // The text decides, not the signal: after a search for "a", an entry of "ab" starts a new
  // search, and Enter on the unchanged "ab" steps to the next match. A new text is searched
  // forwards even when `backwards` is true.
  if (g_strcmp0(webkit_find_controller_get_search_text(finder), text) != 0) {
    webkit_find_controller_count_matches(finder, text, WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE,
                                         G_MAXUINT);
    webkit_find_controller_search(
        finder, text, WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND,
        G_MAXUINT);
  } else if (backwards) {
    webkit_find_controller_search_previous(finder);
  } else {
    webkit_find_controller_search_next(finder);
  }
}

void FindBar::mode_changed() {
  // The notification also comes on opening, and when the bar's own close button is used, so the
  // search is ended here and not in close().
  if (is_open()) return;
  webkit_find_controller_search_finish(webkit_web_view_get_find_controller(m_view));
  gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

void FindBar::show_matches(guint count) {
  // Zero also arrives from a failed search; a count of 3 gives "3 eşleşme".
  const std::string text = count == 0 ? "Bulunamadı" : std::to_string(count) + " eşleşme";
  gtk_label_set_text(GTK_LABEL(m_matches), text.c_str());
}

}  // namespace dervalon::shell::gtk

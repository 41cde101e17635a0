// The workspace window's find bar above the page (Ctrl+F): an entry, the number of
// matches, previous and next; Escape closes it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace dervalon::shell::gtk {

class FindBar {
 public:
  explicit FindBar(WebKitWebView* view);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  [[nodiscard]] GtkWidget* widget() const { return m_bar; }
  [[nodiscard]] bool is_open() const;
  void open();
  void close();

  // Looks for the entry's text, or for its next or previous match.
  void find(bool backwards);
  // The bar was opened or closed.
  void mode_changed();
  void show_matches(guint count);

 private:
  WebKitWebView* m_view;
  GtkWidget* m_bar = nullptr;
  GtkWidget* m_entry = nullptr;
  GtkWidget* m_matches = nullptr;
  GtkWidget* m_previous = nullptr;
  GtkWidget* m_next = nullptr;
};

}  // namespace dervalon::shell::gtk

/*
 * Gets the program out of nested dialog loops in two ways: a Cancel response sent to the visible
 * GtkDialog toplevels, and a high-priority timer that ends the process if a main loop is still
 * turning a second later.
 */
#include "shell/platform/gtk/modal_dialogs.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "base/log.hpp"

namespace dervalon::shell::gtk {

void cancel_open_dialogs() {
  GList* windows = gtk_window_list_toplevels();
  // Each gets a reference of its own: answering one may destroy others.
  for (GList* item = windows; item != nullptr; item = item->next) g_object_ref(item->data);
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* widget = static_cast<GtkWidget*>(item->data);
    if (GTK_IS_DIALOG(widget) && gtk_widget_get_visible(widget)) {
      gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
    }
  }
  // Drops the references taken above together with the list itself.
  g_list_free_full(windows, g_object_unref);
}

void end_process_soon(int code) {
  g_timeout_add_full(
      G_PRIORITY_HIGH, 1000,
      [](gpointer data) -> gboolean {
        base::log_warning("a dialog kept the program from ending; ending it now");
        // _Exit runs no destructors or atexit handlers and need not flush streams, so buffered
        // output would be lost without this.
        std::fflush(nullptr);
        std::_Exit(GPOINTER_TO_INT(data));
      },
      GINT_TO_POINTER(code), nullptr);
}

}  // namespace dervalon::shell::gtk

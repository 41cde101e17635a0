/*
 * Runs a page's dialogs without blocking: show() builds a modal dialog, files it in m_open with
 * its callback and returns, and the answer arrives later through response_cb. A user's response
 * and close_all() both end in answer(), which takes the entry out, destroys the widget and calls
 * the callback last.
 */
#include "shell/platform/gtk/script_dialogs.hpp"

#include <utility>

#include "shell/platform/gtk/guarded.hpp"

namespace dervalon::shell::gtk {

void ScriptDialogs::response_cb(GtkDialog* /*dialog*/, gint response, gpointer data) {
  auto* open = static_cast<ScriptDialogs::Open*>(data);
  guarded("script dialog", [&] {
    ScriptDialogAnswer given{.accepted = response == GTK_RESPONSE_OK, .text = {}, .stop = false};
    if (open->entry != nullptr) given.text = gtk_entry_get_text(GTK_ENTRY(open->entry));
    if (open->stop != nullptr) {
      given.stop = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(open->stop)) != FALSE;
    }
    // Closing the dialog counts as "İptal": what was typed is not given. A ticked box
    // stops the page's dialogs whichever way this one ends.
    if (!given.accepted) given.text.clear();
    open->owner->answer(*open, std::move(given));
  });
}

ScriptDialogs::~ScriptDialogs() { close_all(); }

void ScriptDialogs::show(const ScriptDialogView& view,
                         std::move_only_function<void(ScriptDialogAnswer)> done) {
  // The title leads the dialog as well as naming its window: a desktop may show no
  // title on a dialog.
  GtkWidget* dialog = gtk_message_dialog_new(m_parent, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                             GTK_BUTTONS_NONE, "%s", view.title.c_str());
  // GTK's own reference to a toplevel goes when it is destroyed, for instance along with its
  // parent. This one keeps the pointer valid until answer() has finished with it.
  g_object_ref(dialog);
  gtk_window_set_title(GTK_WINDOW(dialog), view.title.c_str());
  if (!view.message.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             view.message.c_str());
  }
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  // The entry's address becomes the signal handler's data, so it must not move while other dialogs
  // come and go; std::list guarantees that.
  Open& open = m_open.emplace_back(Open{this, dialog, nullptr, nullptr, std::move(done)});
  if (view.with_text) {
    open.entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(open.entry), view.default_text.c_str());
    // Enter in the field acts as "Tamam", the default response set below.
    gtk_entry_set_activates_default(GTK_ENTRY(open.entry), TRUE);
    gtk_box_pack_start(GTK_BOX(area), open.entry, FALSE, FALSE, 0);
  }
  if (view.offer_stop) {
    open.stop = gtk_check_button_new_with_label(view.stop_text.c_str());
    gtk_box_pack_start(GTK_BOX(area), open.stop, FALSE, FALSE, 0);
  }
  // Buttons of our own: GTK's stock ones follow the desktop's language.
  if (view.with_cancel) {
    gtk_button_set_use_underline(
        GTK_BUTTON(gtk_dialog_add_button(GTK_DIALOG(dialog), "İptal", GTK_RESPONSE_CANCEL)), FALSE);
  }
  gtk_button_set_use_underline(
      GTK_BUTTON(gtk_dialog_add_button(GTK_DIALOG(dialog), "Tamam", GTK_RESPONSE_OK)), FALSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  g_signal_connect(dialog, "response", G_CALLBACK(response_cb), &open);
  gtk_widget_show_all(area);
  gtk_widget_show(dialog);
}

void ScriptDialogs::answer(Open& open, ScriptDialogAnswer given) {
  // What is needed later is taken out of `open` first, because remove_if frees the entry and
  // leaves the reference dangling.
  auto done = std::move(open.done);
  GtkWidget* dialog = open.dialog;
  // After this no response can reach response_cb with a pointer to the freed entry.
  g_signal_handlers_disconnect_by_data(dialog, &open);
  m_open.remove_if([&](const Open& each) { return &each == &open; });
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  // Runs last, when the dialog has left the list and the screen, so a callback that calls show()
  // or close_all() finds m_open consistent.
  if (done) done(std::move(given));
}

// Reads the front afresh on every turn, since answer() removes that entry and its callback may
// change the list as well. A dialog opened by such a callback is closed too.
void ScriptDialogs::close_all() {
  while (!m_open.empty()) answer(m_open.front(), {});
}

}  // namespace dervalon::shell::gtk

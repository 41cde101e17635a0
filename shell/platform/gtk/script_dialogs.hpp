// A page's alert(), confirm() and prompt() as our own dialogs: modal to the workspace
// window, in Turkish, showing what the workspace policy gives (workspace_policy.hpp),
// and answered whenever the user answers, while the main loop runs on.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <list>

#include "shell/workspace_policy.hpp"

namespace dervalon::shell::gtk {

class ScriptDialogs {
 public:
  explicit ScriptDialogs(GtkWindow* parent) : m_parent(parent) {}
  // Answers every dialog still open as closed.
  ~ScriptDialogs();
  ScriptDialogs(const ScriptDialogs&) = delete;
  ScriptDialogs& operator=(const ScriptDialogs&) = delete;

  // Shows `view`; `done` is called once with the user's answer.
  void show(const ScriptDialogView& view, std::move_only_function<void(ScriptDialogAnswer)> done);
  // Closes every open dialog, answering each as closed.
  void close_all();

  // A dialog on screen, until it is answered.
  struct Open {
    ScriptDialogs* owner = nullptr;
    GtkWidget* dialog = nullptr;  // a reference of ours
    GtkWidget* entry = nullptr;
    GtkWidget* stop = nullptr;
    std::move_only_function<void(ScriptDialogAnswer)> done;
  };

 private:
  static void response_cb(GtkDialog* dialog, gint response, gpointer data);
  void answer(Open& open, ScriptDialogAnswer given);

  GtkWindow* m_parent;
  std::list<Open> m_open;
};

}  // namespace dervalon::shell::gtk

// The workspace window's notice line under the page: a sentence the workspace policy
// gives (workspace_policy.hpp), a progress bar for a download and, once one is saved,
// "Aç" and "Klasörde göster" for its file.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "shell/workspace_policy.hpp"

namespace dervalon::shell::gtk {

class NoticeBar {
 public:
  // The bar starts hidden; `widget()` goes into the window.
  NoticeBar();
  ~NoticeBar();
  NoticeBar(const NoticeBar&) = delete;
  NoticeBar& operator=(const NoticeBar&) = delete;

  [[nodiscard]] GtkWidget* widget() const { return m_bar; }
  void show(const WorkspaceNotice& notice);

  // The bar's "response": closing it, or opening a saved file or its folder.
  void respond(gint response);

 private:
  GtkWidget* m_bar = nullptr;
  GtkWidget* m_label = nullptr;
  GtkWidget* m_progress = nullptr;
  GtkWidget* m_open = nullptr;
  GtkWidget* m_reveal = nullptr;
  std::string m_file;  // the saved download the buttons open
};

}  // namespace dervalon::shell::gtk

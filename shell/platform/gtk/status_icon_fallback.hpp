// The tray icon as an XEmbed GtkStatusIcon, for desktops without a StatusNotifierWatcher
// or without a session bus.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "shell/platform/gtk/tray_support.hpp"

namespace dervalon::shell::gtk::tray {

class StatusIconFallback {
 public:
  // Starts hidden. `icon` (null: no image) and `menu` must outlive the icon; a right
  // click pops up `menu`, a left click does nothing.
  StatusIconFallback(const std::string& name, const std::string& title, const std::string& tooltip,
                     const AppIconImages* icon, GtkMenu* menu);
  ~StatusIconFallback();
  StatusIconFallback(const StatusIconFallback&) = delete;
  StatusIconFallback& operator=(const StatusIconFallback&) = delete;

  void set_visible(bool visible);
  // Whether a tray area shows the icon.
  [[nodiscard]] bool embedded() const;

 private:
  static void popup_menu_cb(GtkStatusIcon* icon, guint button, guint activate_time, gpointer data);
  static gboolean size_changed_cb(GtkStatusIcon* icon, gint size, gpointer data);

  GtkStatusIcon* m_icon = nullptr;
  const AppIconImages* m_images;
  GtkMenu* m_menu;
  gulong m_popup_handler = 0;
  gulong m_size_handler = 0;
};

}  // namespace dervalon::shell::gtk::tray

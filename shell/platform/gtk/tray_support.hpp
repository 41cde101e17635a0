// Pieces shared by the tray's StatusNotifierItem and its GtkStatusIcon fallback: the
// callback guard, the application icon's images and the menu's event queue.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib-object.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/platform/gtk/glib_holders.hpp"
#include "shell/platform/gtk/guarded.hpp"
#include "shell/webview_shell.hpp"

namespace dervalon::shell::gtk::tray {

// The application icon decoded from the PNG files built into the program, smallest first.
class AppIconImages {
 public:
  // Decodes every embedded size; fails with a description when one does not decode.
  [[nodiscard]] static std::expected<AppIconImages, std::string> load();

  [[nodiscard]] const std::vector<GObjectPtr<GdkPixbuf>>& pixbufs() const { return m_pixbufs; }
  // The smallest image at least `size` pixels wide, else the largest; null when empty.
  [[nodiscard]] GdkPixbuf* best_for(int size) const;
  // Every image as (width, height, ARGB32 bytes in network byte order): a floating
  // GVariant of type a(iiay), the form of a StatusNotifierItem's IconPixmap.
  [[nodiscard]] GVariant* to_argb32_variant() const;

 private:
  std::vector<GObjectPtr<GdkPixbuf>> m_pixbufs;
};

// The images as the default icon of every window the program opens.
void install_default_window_icon(const AppIconImages& images);

// The tray menu's items and the handler their choices go to. Choices are queued on the
// UI thread's main loop, so the handler never runs inside GTK's or libdbusmenu's own
// signal emission and may remove the tray (Quit does).
class MenuEvents {
 public:
  MenuEvents(std::vector<TrayMenuItem> items, std::function<void(const std::string&)> handler);

  [[nodiscard]] const std::vector<TrayMenuItem>& items() const { return m_items; }
  // Queues the choice of items()[index]; returns at once.
  void post(std::size_t index) const;
  // Drops queued choices and ignores later ones.
  void close() const;

 private:
  struct Target {
    std::function<void(const std::string&)> handler;
    bool open = true;
  };
  std::vector<TrayMenuItem> m_items;
  std::shared_ptr<Target> m_target;
};

}  // namespace dervalon::shell::gtk::tray

/*
 * Puts a GtkStatusIcon in the tray, with a popup menu and an image that follows the panel's size.
 * The constructor prepares the icon hidden, set_visible() shows it, and embedded() tells whether a
 * tray has taken it. The callbacks use the caller's images and menu, on which no reference is
 * taken, so both must outlive this object.
 */
#include "shell/platform/gtk/status_icon_fallback.hpp"

namespace dervalon::shell::gtk::tray {

// GtkStatusIcon is deprecated in GTK 3 but is the XEmbed tray icon that older panels
// still show; its deprecation warnings are silenced here only.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

StatusIconFallback::StatusIconFallback(const std::string& name, const std::string& title,
                                       const std::string& tooltip, const AppIconImages* icon,
                                       GtkMenu* menu)
    : m_images(icon), m_menu(menu) {
  m_icon = gtk_status_icon_new();
  // A new GtkStatusIcon is visible by default; this one waits for set_visible().
  gtk_status_icon_set_visible(m_icon, FALSE);
  gtk_status_icon_set_name(m_icon, name.c_str());
  gtk_status_icon_set_title(m_icon, title.c_str());
  gtk_status_icon_set_tooltip_text(m_icon, tooltip.c_str());
  if (m_images != nullptr) {
    // A first choice by the size known now; size_changed_cb picks again whenever the panel reports
    // another.
    if (GdkPixbuf* image = m_images->best_for(gtk_status_icon_get_size(m_icon))) {
      gtk_status_icon_set_from_pixbuf(m_icon, image);
    }
    m_size_handler = g_signal_connect(m_icon, "size-changed",
                                      G_CALLBACK(&StatusIconFallback::size_changed_cb), this);
  }
  // No handler for "activate": a left click does nothing.
  m_popup_handler =
      g_signal_connect(m_icon, "popup-menu", G_CALLBACK(&StatusIconFallback::popup_menu_cb), this);
}

StatusIconFallback::~StatusIconFallback() {
  if (m_popup_handler != 0) g_signal_handler_disconnect(m_icon, m_popup_handler);
  // Without images "size-changed" was not connected. GLib's handler ids are above zero, so 0 can
  // stand for that.
  if (m_size_handler != 0) g_signal_handler_disconnect(m_icon, m_size_handler);
  gtk_status_icon_set_visible(m_icon, FALSE);
  g_object_unref(m_icon);
}

void StatusIconFallback::set_visible(bool visible) {
  gtk_status_icon_set_visible(m_icon, visible ? TRUE : FALSE);
}

// Being visible only asks for a place; the icon counts as embedded once a tray has also accepted
// it.
bool StatusIconFallback::embedded() const {
  return gtk_status_icon_get_visible(m_icon) != FALSE &&
         gtk_status_icon_is_embedded(m_icon) != FALSE;
}

void StatusIconFallback::popup_menu_cb(GtkStatusIcon* /*icon*/, guint /*button*/,
                                       guint /*activate_time*/, gpointer data) {
  auto* self = static_cast<StatusIconFallback*>(data);
  // With a null event GTK takes the current one to find the pointer.
  guarded("tray menu", [self] { gtk_menu_popup_at_pointer(self->m_menu, nullptr); });
}

// Returning TRUE tells GTK that the image already fits the new size; on FALSE GTK scales the
// present image itself.
gboolean StatusIconFallback::size_changed_cb(GtkStatusIcon* icon, gint size, gpointer data) {
  auto* self = static_cast<StatusIconFallback*>(data);
  gboolean updated = FALSE;
  guarded("tray icon size", [&] {
    GdkPixbuf* image = self->m_images->best_for(size);
    // Scaling needs a width and height above zero.
    if (image == nullptr || size <= 0) return;
    // Only the width is compared, so the images are taken to be square. At size 22 a 22-pixel
    // image is used as it is, while a 32-pixel one is scaled to 22 by 22.
    if (gdk_pixbuf_get_width(image) == size) {
      gtk_status_icon_set_from_pixbuf(icon, image);
    } else {
      // No built-in image of this size: scale the nearest larger one down.
      const GObjectPtr<GdkPixbuf> scaled(
          gdk_pixbuf_scale_simple(image, size, size, GDK_INTERP_HYPER));
      // The status icon holds its own reference, so `scaled` may release ours at the end of the
      // block.
      gtk_status_icon_set_from_pixbuf(icon, scaled.get());
    }
    updated = TRUE;
  });
  return updated;
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace dervalon::shell::gtk::tray

/*
 * Decodes the embedded application icons and hands them out as pixbufs, as pixel data for the tray
 * item and as the default window icon. It also carries menu clicks to the application: post queues
 * an event on the main loop, and close stops both new and queued ones through the state they
 * share.
 */
#include "shell/platform/gtk/tray_support.hpp"

#include <gtk/gtk.h>

#include <iostream>
#include <utility>

#include "shell/icons/app_icon_data.hpp"

namespace dervalon::shell::gtk::tray {

std::expected<AppIconImages, std::string> AppIconImages::load() {
  AppIconImages images;
  for (const icons::EmbeddedPng& png : icons::app_icon_pngs()) {
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    GErrorHolder error;
    const bool written =
        gdk_pixbuf_loader_write(loader.get(), png.bytes.data(), png.bytes.size(), error.out());
    // Closed in every case, so that the loader is finished; a write error is the one kept.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? error.out() : nullptr);
    // Truncated data can pass the write and fail only at the close, so both must succeed.
    const bool decoded = written && closed;
    GdkPixbuf* pixbuf = decoded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (pixbuf == nullptr || gdk_pixbuf_get_width(pixbuf) != png.size ||
        gdk_pixbuf_get_height(pixbuf) != png.size) {
      std::string text = "the " + std::to_string(png.size) + " px application icon does not decode";
      if (error) text += ": " + error.message();
      return std::unexpected(std::move(text));
    }
    // The loader owns the pixbuf and is released at the end of this pass, so a reference is taken.
    // One bad image fails the whole load.
    images.m_pixbufs.emplace_back(GDK_PIXBUF(g_object_ref(pixbuf)));
  }
  return images;
}

// Takes the first image wide enough, else the last. With widths 16, 32 and 48 in that order, 24
// gives 32 and 64 gives 48.
GdkPixbuf* AppIconImages::best_for(int size) const {
  for (const auto& pixbuf : m_pixbufs) {
    if (gdk_pixbuf_get_width(pixbuf.get()) >= size) return pixbuf.get();
  }
  return m_pixbufs.empty() ? nullptr : m_pixbufs.back().get();
}

GVariant* AppIconImages::to_argb32_variant() const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& pixbuf : m_pixbufs) {
    GdkPixbuf* image = pixbuf.get();
    const int width = gdk_pixbuf_get_width(image);
    const int height = gdk_pixbuf_get_height(image);
    const auto rowstride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(image));
    const auto channels = static_cast<std::size_t>(gdk_pixbuf_get_n_channels(image));
    const bool alpha = gdk_pixbuf_get_has_alpha(image) != FALSE;
    const guint8* pixels = gdk_pixbuf_read_pixels(image);
    // GdkPixbuf holds unpremultiplied R, G, B(, A) bytes; the item wants A, R, G, B.
    std::vector<guint8> argb;
    argb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
      // Rows may be padded: 3 pixels of 3 channels fill 9 bytes, yet the next row may start at 12.
      const guint8* row = pixels + y * rowstride;
      for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
        const guint8* pixel = row + x * channels;
        // Without an alpha channel the pixel is opaque: 10, 20, 30 becomes 255, 10, 20, 30.
        argb.push_back(alpha ? pixel[3] : guint8{0xFF});
        argb.push_back(pixel[0]);
        argb.push_back(pixel[1]);
        argb.push_back(pixel[2]);
      }
    }
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), sizeof(guint8));
    g_variant_builder_add(&builder, "(ii@ay)", width, height, bytes);
  }
  return g_variant_builder_end(&builder);
}

void install_default_window_icon(const AppIconImages& images) {
  GList* list = nullptr;
  for (const auto& pixbuf : images.pixbufs()) list = g_list_append(list, pixbuf.get());
  gtk_window_set_default_icon_list(list);  // takes its own references
  // Frees the list nodes only; the pixbufs still belong to images.
  g_list_free(list);
}

MenuEvents::MenuEvents(std::vector<TrayMenuItem> items,
                       std::function<void(const std::string&)> handler)
    : m_items(std::move(items)), m_target(std::make_shared<Target>(std::move(handler), true)) {}

// Defers the handler to the main loop, so it does not run inside the menu's own callback. The
// queued copy of the id and the shared target stay valid even if this object goes first.
void MenuEvents::post(std::size_t index) const {
  if (index >= m_items.size() || !m_target->open) return;
  struct Queued {
    std::shared_ptr<Target> target;
    std::string id;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* queued = static_cast<Queued*>(data);
        guarded("menu event", [queued] {
          // Checked again because close may have run since the event was queued.
          if (queued->target->open && queued->target->handler) queued->target->handler(queued->id);
        });
        return G_SOURCE_REMOVE;
      },
      new Queued{m_target, m_items[index].id},
      [](gpointer data) { delete static_cast<Queued*>(data); });
}

void MenuEvents::close() const { m_target->open = false; }

}  // namespace dervalon::shell::gtk::tray

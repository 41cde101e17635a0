// The application icon as PNG files built into the program, one per pixel size.
// The bytes are generated at configure time from shell/icons/dervalon-{size}.png.
#pragma once

#include <span>

namespace dervalon::shell::icons {

struct EmbeddedPng {
  int size = 0;  // width and height in pixels
  std::span<const unsigned char> bytes;
};

// The icon's PNG files, smallest first.
[[nodiscard]] std::span<const EmbeddedPng> app_icon_pngs();

}  // namespace dervalon::shell::icons

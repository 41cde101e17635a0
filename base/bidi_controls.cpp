/*
 * Decodes the text and encodes again only the code points to keep, so ill-formed sequences come
 * out as U+FFFD.
 */
#include "base/bidi_controls.hpp"

#include "base/utf8.hpp"

namespace dervalon::base {

std::string without_bidi_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  decode_utf8(text, [&out](std::uint32_t code_point) {
    if (!is_bidi_control(code_point)) append_utf8(out, code_point);
  });
  return out;
}

}  // namespace dervalon::base

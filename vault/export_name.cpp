#include "vault/export_name.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "base/ascii.hpp"
#include "base/bidi_controls.hpp"
#include "base/utf8.hpp"

namespace dervalon::vault {
namespace {

// The longest name, in bytes, that Linux file systems take.
constexpr std::size_t max_name_bytes = 255;
// The longest extension, dot included, that a shortened name keeps.
constexpr std::size_t max_kept_extension_bytes = 16;

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The character that starts at byte `at` of well-formed UTF-8 text.
std::uint32_t code_point_at(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  while (end < text.size() && is_continuation_byte(text[end])) ++end;
  std::uint32_t code_point = 0;
  base::decode_utf8(text.substr(at, end - at), [&code_point](std::uint32_t c) { code_point = c; });
  return code_point;
}

// True for characters shown as part of the one before them: the combining marks of the
// Latin, Greek and Cyrillic scripts and of symbols, variation selectors, the zero-width
// joiner and the emoji skin tones.
bool belongs_to_previous(std::uint32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200D ||
         (c >= 0x1F3FB && c <= 0x1F3FF);
}

// Where to cut `text`, longer than `limit` bytes, so that at most `limit` bytes stay: at
// the start of a character, and before the character a run of marks belongs to when
// that leaves something.
std::size_t cut_point(std::string_view text, std::size_t limit) {
  std::size_t cut = limit;
  while (cut > 0 && is_continuation_byte(text[cut])) --cut;
  std::size_t before_marks = cut;
  while (before_marks > 0 && belongs_to_previous(code_point_at(text, before_marks))) {
    do {
      --before_marks;
    } while (before_marks > 0 && is_continuation_byte(text[before_marks]));
  }
  return before_marks > 0 ? before_marks : cut;
}

// `name` cut to at most 255 bytes, keeping a short last extension.
std::string shortened(std::string name) {
  if (name.size() <= max_name_bytes) return name;
  const std::size_t dot = name.rfind('.');
  std::string extension;
  if (dot != std::string::npos && name.size() - dot <= max_kept_extension_bytes) {
    extension = name.substr(dot);
  }
  name.resize(cut_point(name, max_name_bytes - extension.size()));
  return name + extension;
}

bool is_reserved_on_windows(char c) {
  return static_cast<unsigned char>(c) < 0x20 ||
         std::string_view(R"(<>:"\|?*)").find(c) != std::string_view::npos;
}

// When `stem`, the part of a name before its first dot, is a device name followed only by
// spaces: the length of the device name; otherwise 0.
std::size_t device_name_length(std::string_view stem) {
  stem = stem.substr(0, stem.find_last_not_of(' ') + 1);
  for (const std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
    if (base::equals_ignoring_ascii_case(stem, device)) return stem.size();
  }
  if (stem.size() < 4) return 0;
  const std::string_view port = stem.substr(0, 3);
  if (!base::equals_ignoring_ascii_case(port, "COM") &&
      !base::equals_ignoring_ascii_case(port, "LPT")) {
    return 0;
  }
  const std::string_view number = stem.substr(3);
  const bool digit = number.size() == 1 && number[0] >= '1' && number[0] <= '9';
  // Superscript one, two and three in UTF-8.
  const bool superscript = number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
  return digit || superscript ? stem.size() : 0;
}

// `name` under the Windows rules, but for its length.
std::string windows_name(std::string name) {
  std::replace_if(name.begin(), name.end(), is_reserved_on_windows, '_');
  name.erase(name.find_last_not_of(". ") + 1);
  const std::size_t device = device_name_length(std::string_view(name).substr(0, name.find('.')));
  if (device == 0) return name;
  // A space after the device name becomes the "_", so that a name cut to the longest
  // length does not grow past it.
  if (device < name.size() && name[device] == ' ') {
    name[device] = '_';
  } else {
    name.insert(device, 1, '_');
  }
  return name;
}

}  // namespace

std::string export_file_name(std::string_view stored_name, NameRules rules) {
  std::string name = base::without_bidi_controls(stored_name);
  std::replace_if(
      name.begin(), name.end(), [](char c) { return c == '/' || c == '\0'; }, '_');
  if (rules == NameRules::windows) name = windows_name(std::move(name));
  name = shortened(std::move(name));
  // Cutting a long name can leave a trailing dot or space, or only a device name.
  if (rules == NameRules::windows) name = windows_name(std::move(name));
  if (name.empty() || name == "." || name == "..") return std::string(fallback_document_name);
  return name;
}

}  // namespace dervalon::vault

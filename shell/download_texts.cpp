#include "shell/download_texts.hpp"

namespace dervalon::shell {

std::string downloading_text(std::string_view name, std::optional<double> fraction) {
  std::string text = "İndiriliyor: " + std::string(name);
  if (fraction) text += " (%" + std::to_string(static_cast<int>(*fraction * 100)) + ")";
  return text;
}

std::string downloaded_text(std::string_view name) { return "İndirildi: " + std::string(name); }

}  // namespace dervalon::shell

/*
 * Builds the Turkish status lines for a download's progress, end and failure.
 */
#include "shell/download_texts.hpp"

namespace dervalon::shell {

std::string downloading_text(std::string_view name, std::optional<double> fraction) {
  std::string text = "İndiriliyor: " + std::string(name);
  // The cast drops the fraction of a percent, so 0.999 reads as %99, not %100.
  if (fraction) text += " (%" + std::to_string(static_cast<int>(*fraction * 100)) + ")";
  return text;
}

std::string downloaded_text(std::string_view name) { return "İndirildi: " + std::string(name); }

std::string download_failed_text(std::string_view name, std::string_view reason) {
  std::string text = "İndirme başarısız: ";
  if (!name.empty()) text += std::string(name) + ": ";
  return text + std::string(reason);
}

}  // namespace dervalon::shell

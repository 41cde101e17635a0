// What a window says of a download it follows, the same on every platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dervalon::shell {

// "İndiriliyor: {name}", followed by " (%{percent})" when the share done is
// known (`fraction`, 0 to 1).
[[nodiscard]] std::string downloading_text(std::string_view name, std::optional<double> fraction);

// "İndirildi: {name}".
[[nodiscard]] std::string downloaded_text(std::string_view name);

// "İndirme başarısız: {name}: {reason}"; without the name when it is not known yet.
[[nodiscard]] std::string download_failed_text(std::string_view name, std::string_view reason);

}  // namespace dervalon::shell

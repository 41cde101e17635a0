/*
 * Wraps a chunk transform so that cancellation is checked before each chunk and progress reported
 * after it.
 */
#include "vault/work_control.hpp"

#include <memory>
#include <string>

namespace dervalon::vault {

ChunkTransform controlled(ChunkTransform transform, const WorkControl& control,
                          std::uint64_t total) {
  if (!control.progress && control.cancelled == nullptr) return transform;
  // Copies of the returned callable share this count, and the non-mutable lambda can still add to
  // it.
  auto done = std::make_shared<std::uint64_t>(0);
  return [transform = std::move(transform), control, total,
          done](std::span<std::uint8_t> chunk) -> std::expected<void, std::string> {
    if (control.cancel_requested()) return std::unexpected(std::string(cancelled_text));
    // A failed chunk is neither counted nor reported.
    if (auto changed = transform(chunk); !changed) return changed;
    *done += chunk.size();
    if (control.progress) control.progress(*done, total);
    return {};
  };
}

}  // namespace dervalon::vault

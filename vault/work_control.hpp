// How a long vault operation tells its caller how far it is, and learns that it
// should stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vault/chunk_stream.hpp"

namespace dervalon::vault {

// The failure text of an operation that stopped because its caller asked it to.
inline constexpr std::string_view cancelled_text = "İşlem iptal edildi.";

struct WorkControl {
  // Called after each chunk with the bytes done so far and the total, on the
  // thread that runs the operation. May be empty.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
  // When set and true, the operation stops at the next chunk, fails with
  // cancelled_text and leaves nothing behind. May be null.
  const std::atomic<bool>* cancelled = nullptr;
  // Called, on the thread that runs the command, with the folder where an
  // earlier export that was interrupted left its decrypted file, when the
  // command's sweep cannot remove it (the folder is away or refuses); once for
  // each such file. May be empty.
  std::function<void(const std::string& folder)> leftover_waiting;

  [[nodiscard]] bool cancel_requested() const {
    return cancelled != nullptr && cancelled->load(std::memory_order_relaxed);
  }
};

// `transform` with a cancellation check before and a progress report after each
// chunk, for a stream of `total` bytes.
[[nodiscard]] ChunkTransform controlled(ChunkTransform transform, const WorkControl& control,
                                        std::uint64_t total);

}  // namespace dervalon::vault

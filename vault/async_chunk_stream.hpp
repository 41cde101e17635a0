// The asynchronous path of stream_chunks(): reads ahead and writes behind through
// io_uring, with direct writes.
#pragma once

#include <optional>

#include "vault/chunk_stream.hpp"

namespace dervalon::vault::detail {

// Streams as stream_chunks() does. Gives nothing, having read and written
// nothing, when the system offers no io_uring or the destination's file system
// is kept in memory or takes no direct writes.
[[nodiscard]] std::optional<std::expected<std::uint64_t, std::string>> stream_chunks_async(
    const ChunkStreamRequest& request);

// A test seam: sees the result of each completed write, with whether it was sent
// as a direct write, and gives the result the pipeline acts on, so that a test
// can make the disk refuse writes. No filter is set in the programs.
using WriteCompletionFilter = int (*)(bool direct, int result);
void set_write_completion_filter(WriteCompletionFilter filter);

}  // namespace dervalon::vault::detail

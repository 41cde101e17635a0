// Moves a file's bytes into a staged file in chunks, changing each chunk in place
// on the way (encrypting or decrypting it).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vault/staged_file.hpp"

namespace dervalon::vault {

// Changes one chunk in place. Chunks arrive in file order.
using ChunkTransform = std::function<std::expected<void, std::string>(std::span<std::uint8_t>)>;

// Bytes to append after the last chunk (at most 4 KiB), asked for once the last
// chunk has been transformed.
using ChunkTrailer = std::function<std::expected<std::vector<std::uint8_t>, std::string>()>;

struct ChunkStreamRequest {
  int source_fd = -1;                   // read from offset 0
  std::optional<std::uint64_t> length;  // read at most this many bytes; none: to the end
  StagedFile* destination = nullptr;    // none: the chunks are transformed and dropped
  ChunkTransform transform;
  ChunkTrailer trailer;  // may be empty
};

// Streams the source through the transform into the destination and returns the
// number of bytes read, which is less than `length` when the file ends first.
//
// Large files are read ahead and written behind asynchronously (io_uring), the
// writes going straight to the disk rather than through the page cache, so that
// the work of the processor and of the disk overlap and the flush before the file
// is named finds little left to do. Small files, and systems where that is not
// available, go one chunk at a time through one buffer. Both give the same bytes.
[[nodiscard]] std::expected<std::uint64_t, std::string> stream_chunks(
    const ChunkStreamRequest& request);

namespace detail {
// Lets tests run the one-chunk-at-a-time path on files of any size.
void force_plain_streaming(bool plain);
// The size from which the asynchronous path is used.
inline constexpr std::uint64_t async_stream_threshold = std::uint64_t{16} << 20;
}  // namespace detail

}  // namespace dervalon::vault

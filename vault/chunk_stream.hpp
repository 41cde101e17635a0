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

#include "vault/fs/file_system.hpp"
#include "vault/staged_file.hpp"

namespace dervalon::vault {

// Changes one chunk in place. Chunks arrive in file order.
using ChunkTransform = std::function<std::expected<void, std::string>(std::span<std::uint8_t>)>;

// Bytes to append after the last chunk (at most 4 KiB), asked for once the last
// chunk has been transformed.
using ChunkTrailer = std::function<std::expected<std::vector<std::uint8_t>, std::string>()>;

struct ChunkStreamRequest {
  fs::FileSystem* files = nullptr;      // the source's file system
  fs::Handle source;                    // read from offset 0
  std::optional<std::uint64_t> length;  // read at most this many bytes; none: to the end
  StagedFile* destination = nullptr;    // none: the chunks are transformed and dropped
  ChunkTransform transform;
  ChunkTrailer trailer;  // may be empty
};

// Streams the source through the transform into the destination and returns the
// number of bytes read, which is less than `length` when the file ends first.
//
// Files of any size go one chunk at a time through one buffer; the staged file
// hands written data to the disk as it goes (see StagedFile::write), so the
// flush before the file is named finds little left to do. Reading ahead and
// writing behind through io_uring with direct writes was measured against this
// and was no faster, from 16 MiB to 1 GiB.
[[nodiscard]] std::expected<std::uint64_t, std::string> stream_chunks(
    const ChunkStreamRequest& request);

// The size of the one buffer.
inline constexpr std::size_t stream_chunk_size = std::size_t{1} << 20;

}  // namespace dervalon::vault

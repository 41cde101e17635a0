/*
 * Pulls the source through one buffer: read at the running offset, transform in place, write,
 * until the length or the file runs out, then the trailer. The first error ends the stream, with
 * earlier chunks already written.
 */
#include "vault/chunk_stream.hpp"

#include <algorithm>

namespace dervalon::vault {

std::expected<std::uint64_t, std::string> stream_chunks(const ChunkStreamRequest& request) {
  // One buffer, small enough to stay in the processor's cache between the
  // transform and the write, large enough that the calls cost little.
  std::vector<std::uint8_t> buffer(stream_chunk_size);
  std::uint64_t total = 0;
  for (;;) {
    std::size_t want = buffer.size();
    if (request.length) {
      // Total never passes the length, so the subtraction cannot wrap: 2.5 MiB goes as 1, 1 and
      // 0.5 MiB, then want is 0.
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *request.length - total));
    }
    if (want == 0) break;
    auto got = request.files->read_at(request.source, total, std::span(buffer.data(), want));
    if (!got) return fs::text_of(got.error());
    if (*got == 0) break;
    total += *got;
    const std::span<std::uint8_t> chunk(buffer.data(), *got);
    if (auto changed = request.transform(chunk); !changed) return std::unexpected(changed.error());
    if (request.destination != nullptr) {
      if (auto written = request.destination->write(chunk); !written) {
        return fs::text_of(written.error());
      }
    }
    // A short read is taken as the end of the file.
    if (*got < want) break;
  }
  // Asked for even when the source was empty; its bytes are not counted in total.
  if (request.trailer) {
    auto trailer = request.trailer();
    if (!trailer) return std::unexpected(trailer.error());
    if (request.destination != nullptr) {
      if (auto written = request.destination->write(*trailer); !written) {
        return fs::text_of(written.error());
      }
    }
  }
  return total;
}

}  // namespace dervalon::vault

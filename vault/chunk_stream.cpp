#include "vault/chunk_stream.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/error_text.hpp"

namespace dervalon::vault {
namespace {

// Reads up to `out.size()` bytes, fewer only at the end of the file.
std::expected<std::size_t, std::string> read_full(int fd, std::span<std::uint8_t> out) {
  std::size_t total = 0;
  while (total < out.size()) {
    const ssize_t got = ::read(fd, out.data() + total, out.size() - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(base::io_error_text(errno));
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

}  // namespace

std::expected<std::uint64_t, std::string> stream_chunks(const ChunkStreamRequest& request) {
  // One buffer, small enough to stay in the processor's cache between the
  // transform and the write, large enough that the calls cost little.
  std::vector<std::uint8_t> buffer(stream_chunk_size);
  std::uint64_t total = 0;
  for (;;) {
    std::size_t want = buffer.size();
    if (request.length) {
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *request.length - total));
    }
    if (want == 0) break;
    auto got = read_full(request.source_fd, std::span(buffer.data(), want));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    total += *got;
    const std::span<std::uint8_t> chunk(buffer.data(), *got);
    if (auto changed = request.transform(chunk); !changed) return std::unexpected(changed.error());
    if (request.destination != nullptr) {
      if (auto written = request.destination->write(chunk); !written) {
        return std::unexpected(written.error());
      }
    }
    if (*got < want) break;
  }
  if (request.trailer) {
    auto trailer = request.trailer();
    if (!trailer) return std::unexpected(trailer.error());
    if (request.destination != nullptr) {
      if (auto written = request.destination->write(*trailer); !written) {
        return std::unexpected(written.error());
      }
    }
  }
  return total;
}

}  // namespace dervalon::vault

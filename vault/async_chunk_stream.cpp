#include "vault/async_chunk_stream.hpp"

#include <fcntl.h>
#include <liburing.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vault/io_error.hpp"

namespace dervalon::vault::detail {
namespace {

WriteCompletionFilter write_completion_filter = nullptr;

// Several chunks are in flight at once: one being transformed, the next ones
// being read and the previous ones being written.
constexpr std::size_t chunk_size = std::size_t{4} << 20;
constexpr unsigned slot_count = 6;
// Direct writes start and end on this boundary, which covers the logical block
// size of the usual disks. The last write is padded to it; the file is cut back
// to its length afterwards.
constexpr std::size_t alignment = 4096;
constexpr std::size_t trailer_room = alignment;
// The disk is asked to make written data stable every this many chunks, beside
// the writes, so that the flush before the file is named finds little to do.
constexpr unsigned chunks_per_sync = 16;

enum class Kind : std::uint64_t { read = 0, write = 1, sync = 2 };
constexpr unsigned kind_bits = 2;

std::uint64_t user_data(unsigned index, Kind kind) {
  return (std::uint64_t{index} << kind_bits) | static_cast<std::uint64_t>(kind);
}

// One buffer and the chunk it holds: read into it, transformed in it, written
// from it, then reused for the chunk `slot_count` places further on.
struct Slot {
  std::uint8_t* data = nullptr;
  std::uint64_t chunk = 0;
  std::size_t want = 0;  // bytes the read asks for
  std::size_t have = 0;  // bytes read so far
  bool at_end = false;   // a read found the end of the file
  bool reading = false;
  bool writing = false;
  bool write_direct = false;  // the write in flight was sent while writes were direct
  std::size_t write_length = 0;
  std::size_t written = 0;
};

class Pipeline {
 public:
  Pipeline() = default;
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;
  ~Pipeline();

  // Sets up the ring, the buffers and direct writes; false when any of them is
  // not available, having changed nothing.
  bool open(int source_fd, int destination_fd);
  std::expected<std::uint64_t, std::string> run(const ChunkStreamRequest& request);

 private:
  void start_read(unsigned index);
  void submit_read(unsigned index);
  void submit_write(unsigned index);
  void submit_sync();
  bool reap();
  void on_read(unsigned index, int result);
  void on_write(unsigned index, int result);
  void fail(const std::string& text);
  bool drain();
  io_uring_sqe* next_sqe();
  // Hands a prepared request to the kernel, marked with `data` for its completion.
  void send(io_uring_sqe* sqe, std::uint64_t data);

  io_uring m_ring{};
  bool m_ring_ready = false;
  int m_source = -1;
  int m_destination = -1;
  bool m_direct = false;
  std::array<Slot, slot_count> m_slots{};
  unsigned m_in_flight = 0;
  unsigned m_writes_since_sync = 0;
  std::optional<std::uint64_t> m_length;
  bool m_reads_done = false;   // no further reads are started
  std::string m_error;         // the first failure of an asynchronous step
  bool m_buffers_safe = true;  // false when the kernel may still use the buffers
};

Pipeline::~Pipeline() {
  m_reads_done = true;
  if (m_in_flight > 0 && !drain()) m_buffers_safe = false;
  if (m_ring_ready) ::io_uring_queue_exit(&m_ring);
  // Buffers the kernel might still write into are left allocated.
  if (m_buffers_safe) {
    for (Slot& slot : m_slots) std::free(slot.data);
  }
}

bool Pipeline::open(int source_fd, int destination_fd) {
  // In a file system kept in memory a direct write is a copy like any other, and
  // the plain path costs less.
  struct statfs file_system {};
  if (::fstatfs(destination_fd, &file_system) != 0 || file_system.f_type == TMPFS_MAGIC) {
    return false;
  }
  for (Slot& slot : m_slots) {
    slot.data =
        static_cast<std::uint8_t*>(std::aligned_alloc(alignment, chunk_size + trailer_room));
    if (slot.data == nullptr) return false;
  }
  if (::io_uring_queue_init(2 * slot_count, &m_ring, 0) != 0) return false;
  m_ring_ready = true;
  const int flags = ::fcntl(destination_fd, F_GETFL);
  if (flags < 0 || ::fcntl(destination_fd, F_SETFL, flags | O_DIRECT) != 0) return false;
  m_source = source_fd;
  m_destination = destination_fd;
  m_direct = true;
  return true;
}

io_uring_sqe* Pipeline::next_sqe() {
  io_uring_sqe* sqe = ::io_uring_get_sqe(&m_ring);
  if (sqe == nullptr) {
    ::io_uring_submit(&m_ring);
    sqe = ::io_uring_get_sqe(&m_ring);
  }
  return sqe;
}

void Pipeline::send(io_uring_sqe* sqe, std::uint64_t data) {
  ::io_uring_sqe_set_data64(sqe, data);
  ++m_in_flight;
  ::io_uring_submit(&m_ring);
}

void Pipeline::fail(const std::string& text) {
  if (m_error.empty()) m_error = text;
  m_reads_done = true;
}

// Gives the slot its chunk's size and starts reading it; a chunk past the length
// asked for is at the end without a read.
void Pipeline::start_read(unsigned index) {
  Slot& slot = m_slots[index];
  const std::uint64_t start = slot.chunk * chunk_size;
  slot.want = chunk_size;
  if (m_length) {
    slot.want = static_cast<std::size_t>(
        std::min<std::uint64_t>(chunk_size, *m_length - std::min(start, *m_length)));
  }
  slot.have = 0;
  slot.at_end = slot.want == 0;
  if (!slot.at_end) submit_read(index);
}

void Pipeline::submit_read(unsigned index) {
  Slot& slot = m_slots[index];
  io_uring_sqe* sqe = next_sqe();
  if (sqe == nullptr) return fail(io_error_text(EBUSY));
  ::io_uring_prep_read(sqe, m_source, slot.data + slot.have,
                       static_cast<unsigned>(slot.want - slot.have),
                       slot.chunk * chunk_size + slot.have);
  // Reading from the page cache is a copy; done by the kernel's own worker, it
  // runs beside the transform instead of before it.
  sqe->flags |= IOSQE_ASYNC;
  slot.reading = true;
  send(sqe, user_data(index, Kind::read));
}

void Pipeline::submit_write(unsigned index) {
  Slot& slot = m_slots[index];
  io_uring_sqe* sqe = next_sqe();
  if (sqe == nullptr) return fail(io_error_text(EBUSY));
  ::io_uring_prep_write(sqe, m_destination, slot.data + slot.written,
                        static_cast<unsigned>(slot.write_length - slot.written),
                        slot.chunk * chunk_size + slot.written);
  slot.writing = true;
  slot.write_direct = m_direct;
  send(sqe, user_data(index, Kind::write));
}

void Pipeline::submit_sync() {
  io_uring_sqe* sqe = next_sqe();
  if (sqe == nullptr) return fail(io_error_text(EBUSY));
  ::io_uring_prep_fsync(sqe, m_destination, IORING_FSYNC_DATASYNC);
  send(sqe, user_data(0, Kind::sync));
}

void Pipeline::on_read(unsigned index, int result) {
  Slot& slot = m_slots[index];
  slot.reading = false;
  if (result == -EINTR || result == -EAGAIN) return submit_read(index);
  if (result < 0) return fail(io_error_text(-result));
  if (result == 0) {
    slot.at_end = true;
    return;
  }
  slot.have += static_cast<std::size_t>(result);
  if (slot.have < slot.want && !m_reads_done) submit_read(index);
}

void Pipeline::on_write(unsigned index, int result) {
  Slot& slot = m_slots[index];
  slot.writing = false;
  if (write_completion_filter != nullptr)
    result = write_completion_filter(slot.write_direct, result);
  if (result == -EINVAL && slot.write_direct) {
    // The file system refused a direct write after all: go on through the page
    // cache. Every other direct write in flight may be refused as well, and each
    // is sent again the same way when its answer comes.
    if (m_direct) {
      const int flags = ::fcntl(m_destination, F_GETFL);
      if (flags < 0 || ::fcntl(m_destination, F_SETFL, flags & ~O_DIRECT) != 0) {
        return fail(io_error_text(errno));
      }
      m_direct = false;
    }
    return submit_write(index);
  }
  if (result == -EINTR || result == -EAGAIN) return submit_write(index);
  if (result < 0) return fail(io_error_text(-result));
  if (result == 0) return fail(io_error_text(ENOSPC));
  slot.written += static_cast<std::size_t>(result);
  if (slot.written < slot.write_length) return submit_write(index);
  if (!m_reads_done) {
    slot.chunk += slot_count;
    start_read(index);
  }
}

// Waits for one completion and handles it; false when waiting itself failed.
bool Pipeline::reap() {
  // A request whose submission failed earlier is handed over again first, since
  // waiting for it would otherwise never end.
  const int submitted = ::io_uring_submit(&m_ring);
  if (submitted < 0 && submitted != -EINTR && submitted != -EAGAIN && submitted != -EBUSY) {
    fail(io_error_text(-submitted));
    return false;
  }
  io_uring_cqe* cqe = nullptr;
  int waited = 0;
  do {
    waited = ::io_uring_wait_cqe(&m_ring, &cqe);
  } while (waited == -EINTR);
  if (waited < 0) {
    fail(io_error_text(-waited));
    return false;
  }
  const std::uint64_t data = ::io_uring_cqe_get_data64(cqe);
  const int result = cqe->res;
  ::io_uring_cqe_seen(&m_ring, cqe);
  --m_in_flight;
  const auto index = static_cast<unsigned>(data >> kind_bits);
  switch (static_cast<Kind>(data & ((1u << kind_bits) - 1))) {
    case Kind::read:
      on_read(index, result);
      break;
    case Kind::write:
      on_write(index, result);
      break;
    case Kind::sync:
      if (result < 0 && result != -EINTR) fail(io_error_text(-result));
      break;
  }
  return true;
}

bool Pipeline::drain() {
  while (m_in_flight > 0) {
    if (!reap()) return false;
  }
  return true;
}

std::expected<std::uint64_t, std::string> Pipeline::run(const ChunkStreamRequest& request) {
  m_length = request.length;
  for (unsigned index = 0; index < slot_count; ++index) {
    m_slots[index].chunk = index;
    start_read(index);
  }
  std::uint64_t total = 0;
  std::size_t trailer_length = 0;
  for (std::uint64_t chunk = 0;; ++chunk) {
    const auto index = static_cast<unsigned>(chunk % slot_count);
    Slot& slot = m_slots[index];
    // The slot holds this chunk once its write of the chunk before has been
    // handled and the read is complete.
    while (m_error.empty() && (slot.chunk != chunk || slot.reading || slot.writing ||
                               (slot.have < slot.want && !slot.at_end))) {
      // Nothing in flight would leave the wait below without an end.
      if (m_in_flight == 0) fail(io_error_text(EIO));
      if (!m_error.empty() || !reap()) break;
    }
    if (!m_error.empty()) return std::unexpected(m_error);

    const std::span<std::uint8_t> bytes(slot.data, slot.have);
    total += slot.have;
    if (auto changed = request.transform(bytes); !changed) return std::unexpected(changed.error());
    const bool last = slot.at_end || slot.have < slot.want || (m_length && total == *m_length);
    std::size_t length = slot.have;
    if (last) {
      m_reads_done = true;
      if (request.trailer) {
        auto trailer = request.trailer();
        if (!trailer) return std::unexpected(trailer.error());
        if (trailer->size() > trailer_room) return std::unexpected(io_error_text(EINVAL));
        std::memcpy(slot.data + length, trailer->data(), trailer->size());
        trailer_length = trailer->size();
        length += trailer_length;
      }
    }
    if (length > 0) {
      const std::size_t padded = (length + alignment - 1) / alignment * alignment;
      std::memset(slot.data + length, 0, padded - length);
      slot.write_length = padded;
      slot.written = 0;
      submit_write(index);
      if (++m_writes_since_sync == chunks_per_sync) {
        m_writes_since_sync = 0;
        submit_sync();
      }
    }
    if (last) break;
  }
  if (!drain() || !m_error.empty()) return std::unexpected(m_error);
  if (::ftruncate(m_destination, static_cast<off_t>(total + trailer_length)) != 0) {
    return std::unexpected(io_error_text(errno));
  }
  return total;
}

}  // namespace

void set_write_completion_filter(WriteCompletionFilter filter) { write_completion_filter = filter; }

std::optional<std::expected<std::uint64_t, std::string>> stream_chunks_async(
    const ChunkStreamRequest& request) {
  Pipeline pipeline;
  if (request.destination == nullptr ||
      !pipeline.open(request.source_fd, request.destination->descriptor())) {
    return std::nullopt;
  }
  return pipeline.run(request);
}

}  // namespace dervalon::vault::detail

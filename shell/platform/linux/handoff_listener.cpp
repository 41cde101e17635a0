/*
 * Accepts connections from a listening socket and gathers each peer's bytes until a NUL arrives,
 * then decodes the payload, calls the handler and answers with one byte. GLib sources on one
 * context drive it: one for accepting, and a read source and a timeout source for each peer. Their
 * callbacks hold raw pointers, so release() destroys a peer's sources before freeing it, and the
 * destructor calls stop(). finish() uses shared_from_this(), so a shared_ptr must own the
 * listener.
 */
#include "shell/platform/linux/handoff_listener.hpp"

#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>

#include "base/log.hpp"

namespace dervalon::shell::detail {
namespace {

// More peers than this at once are turned away at once; each one costs a descriptor
// until it finishes or times out.
constexpr std::size_t max_peers = 64;

void destroy_source(GSource*& source) {
  if (source == nullptr) return;
  // Destroying detaches the source from its context; the unref gives up the reference held since
  // its creation. Clearing the caller's pointer makes a second call harmless.
  g_source_destroy(source);
  g_source_unref(source);
  source = nullptr;
}

}  // namespace

Listener::Listener(int listen_fd, GMainContext* context, std::chrono::milliseconds peer_timeout,
                   SecondInstanceHandler handler)
    : m_listen_fd(listen_fd),
      m_context(context != nullptr ? g_main_context_ref(context) : nullptr),
      m_peer_timeout(peer_timeout),
      m_handler(std::move(handler)) {}

Listener::~Listener() {
  stop();
  if (m_context != nullptr) g_main_context_unref(m_context);
}

void Listener::start() {
  if (m_accept_source != nullptr) return;
  m_accept_source = g_unix_fd_source_new(m_listen_fd, G_IO_IN);
  g_source_set_callback(m_accept_source, G_SOURCE_FUNC(&Listener::accept_cb), this, nullptr);
  g_source_attach(m_accept_source, m_context);
}

void Listener::stop() {
  destroy_source(m_accept_source);
  while (!m_peers.empty()) drop(*m_peers.front());
}

gboolean Listener::accept_cb(gint, GIOCondition, gpointer data) noexcept {
  try {
    static_cast<Listener*>(data)->accept_pending();
  } catch (const std::exception& error) {
    base::log_warning(error.what());
  } catch (...) {
    base::log_warning("unexpected failure while accepting a handoff");
  }
  return G_SOURCE_CONTINUE;
}

gboolean Listener::read_cb(gint, GIOCondition, gpointer data) noexcept {
  auto* peer = static_cast<Peer*>(data);
  // Read before read_peer(), which may free the peer; after that `peer` may only be good for
  // comparing addresses.
  Listener* owner = peer->owner;
  try {
    owner->read_peer(*peer);
  } catch (const std::exception& error) {
    base::log_warning(error.what());
    owner->drop_if_present(peer);
  } catch (...) {
    base::log_warning("unexpected failure while reading a handoff");
    owner->drop_if_present(peer);
  }
  // Every path that ends the peer has already destroyed this source.
  return G_SOURCE_CONTINUE;
}

gboolean Listener::timeout_cb(gpointer data) noexcept {
  auto* peer = static_cast<Peer*>(data);
  base::log_warning("a peer did not finish its handoff in time");
  // This also destroys the source being dispatched, which GLib keeps referenced until the callback
  // returns.
  peer->owner->drop(*peer);
  return G_SOURCE_REMOVE;
}

void Listener::accept_pending() {
  for (;;) {
    const int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // EAGAIN: nothing more to accept. Anything else (out of descriptors, say) is
      // left for the next time the socket becomes readable.
      return;
    }
    if (!peer_uid_allowed(socket_peer_uid(fd), ::geteuid())) {
      base::log_warning("refused a handoff from a process of another user");
      ::close(fd);
      continue;
    }
    if (m_peers.size() >= max_peers) {
      base::log_warning("too many handoffs at once; one refused");
      ::close(fd);
      continue;
    }
    auto peer = std::make_unique<Peer>();
    peer->owner = this;
    peer->fd = fd;
    peer->read_source = g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP));
    g_source_set_callback(peer->read_source, G_SOURCE_FUNC(&Listener::read_cb), peer.get(),
                          nullptr);
    // A zero or negative timeout becomes 1 ms, and one too large for guint is capped instead of
    // wrapping. The timer runs from acceptance and incoming bytes do not restart it, so a peer
    // that trickles its data is still dropped.
    const auto timeout_ms =
        std::clamp<std::chrono::milliseconds::rep>(m_peer_timeout.count(), 1, G_MAXUINT);
    peer->timeout_source = g_timeout_source_new(static_cast<guint>(timeout_ms));
    g_source_set_callback(peer->timeout_source, &Listener::timeout_cb, peer.get(), nullptr);
    g_source_attach(peer->read_source, m_context);
    g_source_attach(peer->timeout_source, m_context);
    m_peers.push_back(std::move(peer));
  }
}

void Listener::read_peer(Peer& peer) {
  for (;;) {
    // The buffer cannot pass max_handoff_bytes, since each read asks for no more than the room
    // left: with 100 bytes left, 100 and not 4096. A payload whose NUL is the last permitted byte
    // still finishes; one that fills the buffer without a NUL is refused on the next pass.
    const std::size_t room = max_handoff_bytes - peer.buffer.size();
    if (room == 0) {
      base::log_warning("refused a handoff larger than the limit");
      drop(peer);
      return;
    }
    char chunk[4096];
    const ssize_t count = ::recv(peer.fd, chunk, std::min(room, sizeof chunk), MSG_DONTWAIT);
    if (count < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      drop(peer);
      return;
    }
    if (count == 0) {
      // The peer closed before its NUL: an incomplete payload is not acted on.
      drop(peer);
      return;
    }
    const std::string_view received(chunk, static_cast<std::size_t>(count));
    peer.buffer.append(received);
    if (received.find('\0') != std::string_view::npos) {
      finish(peer);
      return;
    }
  }
}

void Listener::finish(Peer& peer) {
  const auto handoff = decode_handoff(peer.buffer);
  // Decoding comes first because this frees the peer and its buffer. With the peer gone, neither
  // its timeout nor stop() can close the socket while the handler runs.
  const int fd = release(peer);
  // The handler may replace the handler or end the guard; keep both alive meanwhile.
  const auto keep_alive = shared_from_this();
  const SecondInstanceHandler handler = m_handler;
  if (handoff && handler) {
    try {
      handler(handoff->args, handoff->cwd);
    } catch (const std::exception& error) {
      base::log_warning(error.what());
    } catch (...) {
      base::log_warning("the second-launch handler failed");
    }
  }
  // One byte always fits an empty socket buffer; a peer that has gone away is ignored.
  const char ack = handoff_ack;
  // Sent even when the payload did not decode or the handler threw. MSG_NOSIGNAL keeps a closed
  // peer from raising SIGPIPE, which by default ends the process.
  [[maybe_unused]] const ssize_t sent = ::send(fd, &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(fd);
}

int Listener::release(Peer& peer) {
  destroy_source(peer.read_source);
  destroy_source(peer.timeout_source);
  const int fd = std::exchange(peer.fd, -1);
  // Erasing the entry frees `peer`, so its descriptor is taken out first and the caller's
  // reference dangles afterwards.
  m_peers.remove_if([&](const std::unique_ptr<Peer>& entry) { return entry.get() == &peer; });
  return fd;
}

void Listener::drop_if_present(Peer* peer) {
  const bool present = std::ranges::any_of(
      m_peers, [&](const std::unique_ptr<Peer>& entry) { return entry.get() == peer; });
  if (present) drop(*peer);
}

void Listener::drop(Peer& peer) {
  const int fd = release(peer);
  if (fd >= 0) ::close(fd);
}

}  // namespace dervalon::shell::detail

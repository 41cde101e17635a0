// The running instance's side of the handoff, driven by a GLib main context.
#pragma once

#include <glib.h>

#include <chrono>
#include <list>
#include <memory>
#include <string>

#include "shell/platform/linux/single_instance_guard.hpp"

namespace dervalon::shell::detail {

// The byte the running instance sends back once the handler has returned.
inline constexpr char handoff_ack = '\x06';

// Accepts connections on a listening, non-blocking socket it does not own, reads each
// peer's payload without blocking and calls the handler for every complete one.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(int listen_fd, GMainContext* context, std::chrono::milliseconds peer_timeout,
           SecondInstanceHandler handler);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  // Attaches the accept source to the context.
  void start();
  // Detaches every source and closes every peer; the listening socket stays open.
  void stop();
  void set_handler(SecondInstanceHandler handler) { m_handler = std::move(handler); }

 private:
  struct Peer {
    Listener* owner = nullptr;
    int fd = -1;
    GSource* read_source = nullptr;
    GSource* timeout_source = nullptr;
    std::string buffer;
  };

  static gboolean accept_cb(gint fd, GIOCondition condition, gpointer data) noexcept;
  static gboolean read_cb(gint fd, GIOCondition condition, gpointer data) noexcept;
  static gboolean timeout_cb(gpointer data) noexcept;

  void accept_pending();
  void read_peer(Peer& peer);
  void finish(Peer& peer);
  // Detaches the peer's sources and forgets it; returns its socket, still open.
  int release(Peer& peer);
  void drop(Peer& peer);
  // Drops `peer` unless it has already been released.
  void drop_if_present(Peer* peer);

  int m_listen_fd;
  GMainContext* m_context;
  std::chrono::milliseconds m_peer_timeout;
  SecondInstanceHandler m_handler;
  GSource* m_accept_source = nullptr;
  std::list<std::unique_ptr<Peer>> m_peers;
};

}  // namespace dervalon::shell::detail

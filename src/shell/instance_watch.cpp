// The running instance's side of the single-instance socket, on the main loop.
//
// Each peer of our own user that the lock's socket accepts is read without blocking as its bytes
// arrive; a complete request shows, un-minimises and focuses the window (with the peer's
// activation token) and is then answered, so the second start ends only once the window is up.
#include <glib-unix.h>

#include "shell/shell_state.hpp"

namespace corvana::shell {

namespace {

struct PeerWatch {
  ShellState* shell;
  PeerRequest request;
};

gboolean on_peer_readable(gint, GIOCondition, gpointer data) {
  auto* watch = static_cast<PeerWatch*>(data);
  switch (watch->request.read_available()) {
    case PeerRequest::State::More:
      return G_SOURCE_CONTINUE;
    case PeerRequest::State::Done:
      on_second_instance(*watch->shell, watch->request.token());
      watch->request.answer();
      break;
    case PeerRequest::State::Failed:
      break;
  }
  delete watch;
  return G_SOURCE_REMOVE;
}

gboolean on_peer_waiting(gint, GIOCondition, gpointer data) {
  auto& shell = *static_cast<ShellState*>(data);
  while (auto peer = shell.instance->accept_peer()) {
    auto* watch = new PeerWatch{&shell, PeerRequest(std::move(*peer))};
    g_unix_fd_add(watch->request.fd(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                  on_peer_readable, watch);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void watch_instance_socket(ShellState& shell) {
  g_unix_fd_add(shell.instance->listen_fd(), G_IO_IN, on_peer_waiting, &shell);
}

}  // namespace corvana::shell

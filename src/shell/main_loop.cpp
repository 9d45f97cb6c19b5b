/*
 * Queues closures onto the GLib default main context, and exits the process without unwinding.
 */
#include "shell/main_loop.hpp"

#include <glib.h>
#include <unistd.h>

#include <cstdio>

namespace corvana::shell {

void post_to_main(std::function<void()> work) {
  // The closure moves to the heap. The destroy notify deletes it once the idle source is removed
  // after its single run.
  auto* heap = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void quit_now(int code) {
  // _exit skips stdio's own flushing, so buffered output would otherwise be lost.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

}  // namespace corvana::shell

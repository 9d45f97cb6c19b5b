// The desktop program: one window "main" with the page in a web view, a tray icon and one instance.
//
// run() is the whole life of the program, in this order:
//   1. the single-instance check (single_instance.hpp): a second start hands over to the running
//      one and ends with 0, before it opens anything;
//   2. the application context, built on a thread with an 8 MiB stack (exit 101 when that fails);
//   3. GTK; the data folder (StartServices::resolve_data_dir), resolved before the web view exists
//      because the view keeps its local storage there;
//   4. the web context with its two schemes (page files, images), the window and its web view;
//   5. setup_app: the data folder line on standard output, StartServices::open_catalogue (the
//      command layer opens the catalogue and hands back the command handler), the image scheme's
//      data folder, the window icon and the tray icon;
//   6. the page loads and the main loop runs until "quit" ends the process (quit_now).
// A set-up failure writes "Failed to setup app: …" to standard error and ends with 1.
//
// Threads: the GTK main thread runs only the shell (window, view, schemes, tray, pickers, the
// instance socket); commands run on the command layer's threads and answer through post_to_main;
// events from any thread go through EventHub.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "app/app_handle.hpp"
#include "common/error.hpp"
#include "shell/bridge_router.hpp"

namespace corvana::shell {

// The parts of start-up that belong to the command layer; the program's entry point wires them.
struct StartServices {
  // The data folder, created if missing.
  std::function<common::Result<std::filesystem::path>()> resolve_data_dir;
  // Opens the catalogue in `data_dir`, registers the managed state and answers the handler of
  // the application commands. `app` is the shell's handle for the commands (events, the file
  // manager, the resource folder). Errors are the catalogue's own; set-up puts
  // "打开数据库失败：" in front.
  std::function<common::Result<CommandHandler>(const std::filesystem::path& data_dir,
                                               std::shared_ptr<app::AppHandle> app)>
      open_catalogue;
};

// The program. Returns only when it fails to start (its exit code); a running program ends
// through quit_now.
int run(int argc, char** argv, StartServices services);

}  // namespace corvana::shell

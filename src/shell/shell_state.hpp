// What the running shell holds, for the files that make up the desktop program (main thread only).
//
// One ShellState lives from start to the end of the process; callbacks of GTK and WebKit get it as
// their user data. Each part is built by its own file: web_page.cpp (web context, schemes, view,
// navigation), page_bridge.cpp (calls and events of the page), main_window.cpp, tray.cpp,
// pickers.cpp, instance_watch.cpp, and run.cpp puts them together.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "app/data_dir.hpp"
#include "shell/app_context.hpp"
#include "shell/bridge_router.hpp"
#include "shell/event_hub.hpp"
#include "shell/single_instance.hpp"

typedef struct _AppIndicator AppIndicator;

namespace corvana::shell {

struct ShellState {
  ShellState(AppContext ctx, bool automation_mode);

  AppContext context;                   // identity, window, page files, permissions
  bool automation = false;              // driven by WebDriver (--automation)
  std::filesystem::path data_dir;       // resolved before the web view exists
  std::filesystem::path runtime_dir;    // the single-instance folder; the portable tray icon
  std::optional<InstanceLock> instance; // held for the life of the process
  std::optional<app::AppPaths> served_paths;  // the image scheme's "paths", once set up
  EventHub events;                      // events to the page
  BridgeRouter router;                  // calls of the page
  std::shared_ptr<app::AppHandle> app_handle;  // what commands may ask of the shell

  GtkWindow* window = nullptr;            // the window "main"
  WebKitWebContext* web_context = nullptr;
  WebKitWebView* view = nullptr;          // the page's view, inside `window`
  bool page_load_pending = false;         // the shell asked for the page; not yet committed

  AppIndicator* indicator = nullptr;      // the tray icon "main-tray"
  bool tray_host_present = false;         // a tray host shows the indicator

  std::deque<std::optional<std::string>> automation_picks;  // picker answers in automation mode
};

// web_page.cpp
WebKitWebContext* create_web_context(ShellState& shell);
WebKitWebView* create_page_view(ShellState& shell);
void load_page(ShellState& shell);

// page_bridge.cpp
void install_page_bridge(ShellState& shell, WebKitUserContentManager* content);
void deliver_events(ShellState& shell);

// main_window.cpp
GtkWindow* create_main_window(ShellState& shell);
common::Status set_window_icon(ShellState& shell);
// Shows, un-minimises and focuses the window; the token lets the desktop bring it forward.
void show_main_window(ShellState& shell, const std::string& activation_token);
// A later start of the program asked for the window.
void on_second_instance(ShellState& shell, const std::string& activation_token);

// tray.cpp
common::Status create_tray(ShellState& shell);

// pickers.cpp
void open_picker(ShellState& shell, PickerRequest request, Reply reply);

// instance_watch.cpp
void watch_instance_socket(ShellState& shell);

// shell_app_handle.cpp
std::shared_ptr<app::AppHandle> make_app_handle(EventHub& events);

}  // namespace corvana::shell

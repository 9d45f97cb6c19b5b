// The program's fixed description: who it is, its one window, its page files and what the page may
// call of the shell.
//
// build_app_context runs once at start, on a thread of its own with an 8 MiB stack (run.cpp), and
// hands back an AppContext that nothing changes afterwards. Every value is a constant of the
// program; nothing is read from disk or the environment. The permission table is constant data of
// its own (permissions.hpp); the context only points at it.
#pragma once

#include <string_view>

#include "shell/frontend_assets.hpp"
#include "shell/permissions.hpp"

namespace corvana::shell {

struct SemanticVersion {
  int major = 0;  // incompatible changes
  int minor = 0;  // added features
  int patch = 0;  // fixes
};

struct AppIdentity {
  std::string_view product_name;        // shown to the user
  std::string_view version_text;        // the version as text
  SemanticVersion version;              // the same, in parts
  std::string_view identifier;          // reverse domain name
  std::string_view package_name;        // the name the shell reports for the application
  std::string_view authors;             // who makes it
  std::string_view description;         // one line about it
  std::string_view build_package_name;  // the executable's and the package's name
};

// The window "main".
struct MainWindowConfig {
  std::string_view label;  // the window's label, which page permissions name
  std::string_view url;    // the page file it loads
  std::string_view title;  // the window's title
  double width = 0;        // logical pixels
  double height = 0;       // logical pixels
  bool resizable = true;   // the user may resize it
  bool centered = false;   // placed by the desktop, not centred by us
};

struct AppContext {
  AppIdentity identity;                       // see AppIdentity
  MainWindowConfig main_window;               // the one window
  FrontendAssetTable assets;                  // the page files
  const FrontendPermissionTable* permissions;  // what the page may call of the shell
};

// The context around `assets`, which the caller moves in.
AppContext build_app_context(FrontendAssetTable assets);

// The page's own origin: the scheme that serves the page files, with its one host.
inline constexpr std::string_view kPageScheme = "corvana-app";
inline constexpr std::string_view kPageOrigin = "corvana-app://localhost";
// The image scheme (image_scheme.hpp).
inline constexpr std::string_view kImageScheme = "corvana";

}  // namespace corvana::shell

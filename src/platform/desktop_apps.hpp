// The desktop's default applications, through GIO: the .desktop files and mimeapps.list found
// under the XDG data and configuration folders, and the shared MIME database for content types.
//
// A caller first names a content type (video_content_type for a video judged by its name,
// "inode/directory" for folders), asks DesktopApp::default_for_type for the application the user
// chose for it, and starts that application on one file or folder with launch.
//
// GIO reads the XDG folders once per process and afterwards watches them itself, so the
// environment (XDG_DATA_HOME, XDG_DATA_DIRS, XDG_CONFIG_HOME, …) counts as it was at the first
// call.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/error.hpp"

namespace corvana::platform {

// The content type of `file` as the shared MIME database tells by the name alone (the file is not
// opened: it may not exist), or none when that type is no video type.
std::optional<std::string> video_content_type(const std::filesystem::path& file);

// One application the desktop opens a content type with.
class DesktopApp {
 public:
  // The desktop's default application for `content_type`, or none when it has none.
  static std::optional<DesktopApp> default_for_type(const std::string& content_type);

  // Its desktop file id ("org.example.Player.desktop"), or its name when it has no desktop file.
  const std::string& id() const { return id_; }

  // Starts the application on `target` (an absolute path), which it receives as its only file.
  // The command line is the one its desktop file gives; its standard streams are /dev/null and it
  // inherits no other descriptor of ours; nobody waits for it and it never stays a zombie. The
  // error is GIO's text of why it could not be started.
  common::Status launch(const std::filesystem::path& target) const;

 private:
  DesktopApp(std::shared_ptr<void> info, std::string id) : info_(std::move(info)), id_(std::move(id)) {}

  std::shared_ptr<void> info_;  // the GAppInfo, released with the last copy
  std::string id_;              // see id()
};

}  // namespace corvana::platform

// A desktop of the tests' own, so that the desktop's default applications are known and the
// user's own applications and session never answer.
//
// The first call of desktop_sandbox() makes a temporary folder with two recording programs and
// their .desktop files — a video application, the default for Matroska video (".mkv"), and a
// folder application, the default for "inode/directory" — and points the XDG folders at it. The
// shared MIME database of the system is kept (content types by name), its applications are not:
// no other video type (".mp4", ".avi") has any application. The session bus points at a socket
// nobody listens on (private_session_bus.hpp replaces it with a bus of its own).
//
// GIO reads these folders once per process, so the sandbox is made once, before any desktop call,
// and lasts until the process ends; tests clear the recordings they use.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/recording_program.hpp"
#include "support/temp_dir.hpp"

namespace corvana::testing {

class DesktopSandbox {
 public:
  DesktopSandbox()
      : video_app_(dir_ / "bin/video-app", dir_ / "records/video-app"),
        folder_app_(dir_ / "bin/folder-app", dir_ / "records/folder-app") {
    write_desktop_file("corvana-test-video.desktop", video_app_, "video/x-matroska;");
    write_desktop_file("corvana-test-folders.desktop", folder_app_, "inode/directory;");
    dir_.write("config/mimeapps.list",
               "[Default Applications]\n"
               "video/x-matroska=corvana-test-video.desktop\n"
               "inode/directory=corvana-test-folders.desktop\n");
    std::filesystem::create_directories(dir_ / "system/data");
    std::filesystem::create_directories(dir_ / "system/config");
    std::filesystem::create_directory_symlink("/usr/share/mime", dir_ / "system/data/mime");
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (dir_ / "system/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (dir_ / "system/config").c_str(), 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-bus").string()).c_str(), 1);
  }

  const std::filesystem::path& path() const { return dir_.path(); }
  // Opens ".mkv" videos.
  const RecordingProgram& video_app() const { return video_app_; }
  // Opens folders.
  const RecordingProgram& folder_app() const { return folder_app_; }

 private:
  void write_desktop_file(const std::string& id, const RecordingProgram& program,
                          const std::string& types) {
    dir_.write("data/applications/" + id,
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=" + id + "\n"
               "Exec=" + program.path().string() + " %f\n"
               "MimeType=" + types + "\n"
               "NoDisplay=true\n");
  }

  TempDir dir_;                   // everything of the sandbox
  RecordingProgram video_app_;    // see video_app()
  RecordingProgram folder_app_;   // see folder_app()
};

// The sandbox of this process, made at the first call.
inline DesktopSandbox& desktop_sandbox() {
  static DesktopSandbox sandbox;
  return sandbox;
}

}  // namespace corvana::testing

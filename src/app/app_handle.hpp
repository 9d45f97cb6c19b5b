// What a command may ask of the desktop shell, without ever seeing the window.
//
// The shell implements this for the real program; tests use a recording fake. Events go to the
// page through emit (the EventSink rule: queue and return at once, delivered in order; of the
// kNewestOnlyEvents possibly only the newest). Revealing and opening go through the platform's
// file-manager calls; the shell only forwards them.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/error.hpp"
#include "common/event_sink.hpp"
#include "scan/scan_summary.hpp"

namespace corvana::app {

// The events whose newest payload holds all the page keeps of the earlier ones: a scan's progress
// carries its whole count so far and the page shows only the newest. A sink may deliver only the
// newest of them still waiting; every other event is delivered, each one.
inline constexpr std::array<std::string_view, 1> kNewestOnlyEvents{scan::kScanProgressEvent};

class AppHandle : public common::EventSink {
 public:
  // Shows `path` (an absolute path to a file or folder) selected in the desktop's file manager.
  // Never launches the file itself.
  virtual common::Status reveal_path(const std::filesystem::path& path) = 0;
  // Opens the folder `dir` (an absolute path to a directory) in the desktop's file manager.
  virtual common::Status open_folder(const std::filesystem::path& dir) = 0;
  // The application's resource folder (executable folder/../share/corvana), when it can be
  // determined; where an installed copy keeps bin/mediainfo.
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;
};

}  // namespace corvana::app

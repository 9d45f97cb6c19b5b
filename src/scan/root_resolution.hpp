// Finding library roots that moved: the check of every root at start-up.
//
// resolve_library_roots (the command of that name) reads all roots, lists the mounted volumes
// once (list_drive_roots) and runs locate_library_root for each root in id order:
//   1. the marker at the stored path holds the root's UUID: the root is touched, "unchanged";
//   2. else the first marker with that UUID on the volumes, in volume order and then walk order
//      (each volume walked from its mount point to depth 6, without following links or entering
//      other mounts): the root is re-pointed there, "relocated";
//   3. else the first volume whose serial equals the root's stored serial: "volumeSerialCandidate"
//      with that volume's mount point, nothing stored;
//   4. else "notFound", nothing stored.
// A MarkerSearch walks each volume at most once per command, lazily and only as far as a search
// needs, and remembers every marker it met, so later roots are matched against what earlier
// searches already saw.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"
#include "db/library_roots.hpp"
#include "db/mod.hpp"
#include "platform/dir_walker.hpp"
#include "platform/disk_access.hpp"

namespace corvana::scan {

// Folders below a volume's mount point where a marker is still seen: its file at depth 6.
inline constexpr int kMarkerSearchDepth = 6;

// The result of checking one root.
struct ResolveOutcome {
  enum class Kind {
    Unchanged,              // "unchanged": the marker at the stored path holds the root's UUID
    Relocated,              // "relocated": the marker was found at `path`; the root points there
    VolumeSerialCandidate,  // "volumeSerialCandidate": the volume at `path` has the stored serial
    NotFound,               // "notFound"
  };
  Kind kind = Kind::NotFound;  // see Kind
  std::string path;            // Relocated and VolumeSerialCandidate only

  // {"kind"} or {"kind","path"}
  void write_json(common::JsonWriter& out) const;
};

// One element of the answer of resolve_library_roots.
struct RootResolution {
  db::LibraryRoot root;    // the root as stored after the check
  ResolveOutcome outcome;  // what the check found

  // {"root","outcome"}
  void write_json(common::JsonWriter& out) const;
};

// The mount points of the mounted volumes that are existing folders, sorted.
std::vector<std::string> list_drive_roots(const platform::DiskAccess& disk = {});

// The markers on a list of volumes, read as far as searches need them.
class MarkerSearch {
 public:
  MarkerSearch(std::vector<std::string> drives, const platform::DiskAccess& disk);

  // The folder holding the first marker whose text is `uuid`, in drive order and walk order.
  std::optional<std::filesystem::path> find(std::string_view uuid);

  const std::vector<std::string>& drives() const { return drives_; }
  const platform::DiskAccess& disk() const { return disk_; }
  // The serial of a drive of the list, asked once per drive.
  const std::optional<std::string>& serial_of_drive(std::size_t index);

 private:
  struct Marker {
    std::filesystem::path folder;  // where the marker lies
    std::string text;              // its trimmed text
  };
  struct Drive {
    std::unique_ptr<platform::DirWalker> walker;  // null until first needed, and once done
    bool done = false;                            // walked to the end
    std::vector<Marker> markers;                  // in walk order
    std::optional<std::optional<std::string>> serial;  // asked once
  };

  // Walks drive `i` until it meets one more marker; false when the walk is over.
  bool read_next_marker(std::size_t i);

  std::vector<std::string> drives_;
  platform::DiskAccess disk_;
  std::vector<Drive> state_;
};

// Checks one root against its stored path and then the drives of `search`.
common::Result<ResolveOutcome> locate_library_root(db::Db& db, const db::LibraryRoot& root,
                                                   MarkerSearch& search);

// Checks every root (the body of the command resolve_library_roots). An error ends the command
// at once; what was stored for earlier roots stays.
common::Result<std::vector<RootResolution>> resolve_library_roots(
    db::Db& db, const platform::DiskAccess& disk = {});

}  // namespace corvana::scan

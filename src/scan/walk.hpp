// The library walk: every video file, disc unit and ISO image under a start path of a library
// root, as a stream of items the scan pulls one at a time.
//
// A LibraryWalk is built from the root, the start path (the root itself, or a folder or file in
// it) and the root's exclusions; each next() answers one item:
//   - Candidate: a ScanCandidate with the path to probe (the file, or the disc unit's folder);
//   - FailedCandidate: a video file or disc unit whose record could not be built (its relative path
//     cannot be stored, or its metadata cannot be read); the scan counts it as an error;
//   - WalkError: a folder that cannot be listed, or a folder whose name holds "\" (which could not
//     be stored); nothing below it is seen; the scan counts it as an error.
// Items come depth first, each folder's disc unit before its contents, entries in the order the
// file system lists them.
//
// What the walk keeps out: folders named BDMV or VIDEO_TS (any ASCII case) with everything below
// them, excluded folders and files, extras (by the names of the folders up to the root and by the
// file's stem), loose disc fragments (00001.m2ts), anything that is not a regular file (a link
// counts when it leads to a regular file, and then the file's size and time are taken), and links
// to folders, which are never followed (only a start path that is itself a link is).
//
// Cost: one listing per folder and one statx per video file, made while its folder is listed.
// What does not change from file to file is worked out once: per folder its relative path, its
// exclusion text and whether a folder between it and the root makes its files extras; per
// distinct extension whether it names a video, an ISO image or a possible disc fragment. Per
// file only the stem's own extras test and the building of its record remain.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/string_hash.hpp"
#include "common/error.hpp"
#include "db/exclusions.hpp"
#include "model/scan_candidate.hpp"
#include "platform/dir_walker.hpp"
#include "platform/file_system.hpp"

namespace corvana::scan {

// One item of the walk.
struct WalkItem {
  enum class Kind {
    Candidate,        // `candidate` and `path` are set
    FailedCandidate,  // `error` says why; `path` is the file or unit folder
    WalkError,        // `error` says why; `path` is the folder
  };
  Kind kind = Kind::Candidate;     // see Kind
  model::ScanCandidate candidate;  // Candidate: the record for the scan
  std::string path;                // the path on disk concerned (for a file, the path to probe)
  common::Error error;             // FailedCandidate and WalkError: the message chain
  // FailedCandidate and WalkError: `path` below the root in the stored form, invalid UTF-8
  // replaced. The stored row of that path, and after a WalkError every row below it, may still be
  // on disk although the walk did not see it.
  std::string unseen_relative;
};

class LibraryWalk {
 public:
  // Walks `start` (the root or a path below it) of the library root `root`, leaving out what
  // `exclusions` (the root's) cover. `fs` is the disk, replaced by a fake in tests.
  LibraryWalk(std::filesystem::path root, std::filesystem::path start,
              std::span<const db::ScanExclusion> exclusions,
              const platform::FileSystem& fs = platform::real_file_system());
  LibraryWalk(const LibraryWalk&) = delete;
  LibraryWalk& operator=(const LibraryWalk&) = delete;

  // The next item, or nullptr at the end; valid until the next call.
  const WalkItem* next();

 private:
  // What does not change from one file of a folder to the next.
  struct Folder {
    std::string relative;        // stored relative path; meaningful only when `storable`
    std::string exclusion_text;  // the relative path with invalid UTF-8 replaced
    bool storable = false;       // under the root, every component valid UTF-8 and storable
    bool extras = false;         // a folder from this one up to the root makes files extras
  };
  // What a file's extension alone decides.
  struct Extension {
    bool video = false;     // a video file
    bool iso = false;       // a disc image
    bool fragment = false;  // a disc fragment when the stem is all digits
  };

  const Extension& extension_of(std::optional<std::string_view> extension);
  platform::StatMode stat_for(std::string_view name, platform::EntryKind kind);
  Folder folder_at(const std::filesystem::path& folder) const;
  bool excluded(std::string_view relative_text) const;
  const WalkItem* on_start(const platform::WalkEvent& e);
  const WalkItem* on_folder(const platform::WalkEvent& e);
  const WalkItem* on_listed(const platform::WalkEvent& e);
  const WalkItem* on_file(const platform::WalkEvent& e, const Folder& parent);
  const WalkItem* candidate(common::Result<model::ScanCandidate> built, const std::string& path);
  const WalkItem* walk_error(common::Error error, const std::string& path);

  const platform::FileSystem& fs_;
  std::filesystem::path root_;
  db::ExclusionSet exclusions_;
  bool has_exclusions_ = false;
  std::unordered_map<std::string, Extension, common::StringHash, std::equal_to<>> extensions_;
  // The entry of extensions_ asked about last (the map's entries never move), or none.
  const std::pair<const std::string, Extension>* last_extension_ = nullptr;
  platform::DirWalker walker_;
  std::vector<Folder> folders_;  // by depth: the folders from the start down to the current one
  WalkItem item_;
};

}  // namespace corvana::scan

// A recursive folder walk of our own, pulled one event at a time.
//
// The walk starts with its start path (depth 0; followed when it is a symbolic link) and goes
// depth first, each folder before its contents, entries in the order the file system lists them.
// Links below the start are never followed. Each folder is read whole and closed before anything
// below it is opened (FileSystem::list_dir), so at most one folder handle is open at a time
// however deep the tree.
//
// The caller loops on next():
//   - Entry: one path (the start, or an entry of a listed folder), with its kind and whatever
//     metadata the walk read for it. After a folder's Entry the caller may call skip_children();
//     otherwise the next call lists that folder.
//   - FolderListed: the folder of the last Entry has been read; its listing is available before
//     any of its entries come, so a caller can judge the folder by its contents.
//   - Error: the start could not be read, or a folder could not be listed; the walk goes on with
//     the next entry.
// A folder that is its own ancestor (a loop through bind mounts, same device and inode) is not
// entered; with stay_on_mount, neither is a folder on another mount. An optional depth limit keeps
// folders at that depth unlisted, so nothing deeper is seen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "platform/file_system.hpp"

namespace corvana::platform {

struct WalkOptions {
  std::optional<int> max_depth;  // deepest entries seen (start = 0); none: no limit
  bool stay_on_mount = false;    // do not enter folders that belong to another mount
  StatRequest stat_request;      // metadata to read per non-folder entry (folders are always read)
};

struct WalkEvent {
  enum class Type {
    Entry,         // `path` is one entry; `entry` describes it
    FolderListed,  // `path` (the folder of the last Entry) was read; `listing` holds its contents
    Error,         // `path` could not be read; `error` says why
  };
  Type type = Type::Entry;              // see Type
  std::string path;                     // the full path concerned (a plain string: cheap per entry)
  int depth = 0;                        // 0 for the start, 1 for its entries, …
  const DirEntry* entry = nullptr;      // Entry: name, kind and metadata read
  const DirListing* listing = nullptr;  // FolderListed: the folder's entries
  common::Error error;                  // Error: the message chain
};

class DirWalker {
 public:
  DirWalker(const FileSystem& fs, std::filesystem::path start, WalkOptions options);
  DirWalker(const DirWalker&) = delete;
  DirWalker& operator=(const DirWalker&) = delete;

  // The next event, or nullptr at the end. The event and what it points to stay valid until the
  // next call.
  const WalkEvent* next();

  // After the Entry of a folder: do not list it (nothing below it is seen).
  void skip_children() { pending_.reset(); }

 private:
  struct Frame {
    std::string path;      // the listed folder
    DirListing listing;    // its entries
    std::size_t next = 0;  // index of the next entry to yield
    int depth = 0;         // the folder's own depth
  };
  struct Pending {
    std::string path;              // a folder just yielded, to be listed on the next call
    int depth = 0;                 // its depth
    bool follow_link = false;      // the start folder, which may be a link
    std::optional<FileStat> stat;  // its metadata, when known before listing
  };

  bool may_enter(const FileStat& st) const;
  const WalkEvent* enter(Pending pending);

  const FileSystem& fs_;
  std::string start_;
  WalkOptions options_;
  bool started_ = false;
  std::uint64_t start_dev_ = 0;    // device of the start folder, for stay_on_mount
  DirEntry start_entry_;           // the start's entry, built from its followed metadata
  std::optional<Pending> pending_;
  std::vector<Frame> stack_;
  WalkEvent event_;
};

}  // namespace corvana::platform

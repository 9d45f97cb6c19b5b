// File metadata and folder listings: the file-system access of the walks, behind one interface.
//
// Every walk of the program (the library walk, the search for moved roots, the folder tree) reads
// the disk only through FileSystem: stat() for one path and list_dir() for one folder. The real
// implementation (real_file_system()) opens a folder (O_NOFOLLOW unless asked to follow a link),
// reads it whole, stats the entries its caller asks for while the folder is still open (one statx
// each, relative to the open folder), and closes it again, so a walk never holds more than one
// folder handle. Tests derive from FileSystem to make a folder unlistable or a file unreadable
// without chmod (CI runs as root, which ignores permissions).
//
// Times are whole seconds since 1970, truncated toward zero: 1.9 s after 1970 is 1 and 1.9 s
// before it is -1.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace corvana::platform {

// A platform answer or the system's error code (errno in the generic category).
template <class T>
using SysResult = std::expected<T, std::error_code>;

// What an entry is, as the folder listing or an lstat/stat tells.
enum class EntryKind {
  Regular,    // a regular file
  Directory,  // a folder
  Symlink,    // a symbolic link (only where links are not followed)
  Other,      // a FIFO, socket or device
  Unknown,    // the listing did not say and reading its metadata failed
};

// The metadata of one path.
struct FileStat {
  EntryKind kind = EntryKind::Unknown;  // see EntryKind
  std::uint64_t size = 0;               // bytes
  std::int64_t mtime = 0;               // whole seconds since 1970 UTC, truncated toward zero
  std::uint64_t dev = 0;                // device of the file system that holds it
  std::uint64_t ino = 0;                // inode number on that device
  bool mount_root = false;              // the root folder of a mount (a mount point)
};

// Which metadata a listing reads for an entry while its folder is open.
enum class StatMode {
  None,      // none (the entry's kind still comes from the listing)
  NoFollow,  // the entry's own metadata (lstat)
  Follow,    // the metadata of what a link points to (stat)
};

// One entry of a folder listing.
struct DirEntry {
  std::string name;                     // the name as the file system gives it (raw bytes)
  EntryKind kind = EntryKind::Unknown;  // from the listing, or from an lstat where it gave none
  std::optional<FileStat> stat;         // when asked for and read (Follow: the link's target's)
  std::error_code stat_error;           // when asked for (or needed for the kind) and not read
};

// One folder read whole.
struct DirListing {
  FileStat dir;                   // the folder's own metadata, read through its open handle
  std::vector<DirEntry> entries;  // in the order the file system lists them, "." and ".." left out
};

// Called once per entry while its folder is open: which metadata to read for it.
using StatRequest = std::function<StatMode(std::string_view name, EntryKind kind)>;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The metadata of `path`; `follow` decides whether a final symbolic link is followed.
  virtual SysResult<FileStat> stat(const std::filesystem::path& path, bool follow) const = 0;

  // The entries of the folder `path`. A final symbolic link is followed only when `follow_link`
  // is set; otherwise a link fails (ELOOP or ENOTDIR). `request` (may be empty: nothing) chooses
  // the metadata read per entry.
  virtual SysResult<DirListing> list_dir(const std::filesystem::path& path, bool follow_link,
                                         const StatRequest& request) const = 0;
};

// The operating system's file system.
const FileSystem& real_file_system();

// The metadata of what the descriptor `fd` has open.
SysResult<FileStat> stat_of_descriptor(int fd);

// Whether `path` is an existing folder, a final symbolic link followed.
bool is_existing_dir(const FileSystem& fs, const std::filesystem::path& path);

// The system's text of an error code, as the innermost message of an error chain.
std::string system_error_text(const std::error_code& ec);

}  // namespace corvana::platform

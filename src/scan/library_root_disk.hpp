// Library roots on disk: the marker file that names a root, the volume serial of its disk, the
// comparison of root paths, and registering or re-pointing a root.
//
// register_library_root (the command add_library_root) checks the folder, refuses one that
// overlaps a registered root (by path text or by the folder it really names) or holds another
// registered root's marker, writes a new UUID into the folder's marker file ".medialib_root"
// and stores the root with the serial of its volume. rebind_library_root (the command
// relocate_library_root) points an existing root at another folder chosen by hand: it refuses a
// folder that belongs to another root or overlaps one, and only then writes the root's marker
// there unless the folder already carries it. The search for moved roots (root_resolution.hpp)
// reads markers with read_root_marker / read_marker_file and serials with volume_serial_of; the
// scans ask root_folder_present before they touch the catalogue.
//
// The marker holds the UUID's canonical text (36 characters, no line break); white space round
// it is ignored when read. It is only ever read from a regular file of at most 4 KiB, and written
// without following a link of that name. The marker's name starts with a dot, which is all there
// is to hiding it here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "db/library_roots.hpp"
#include "db/mod.hpp"
#include "platform/disk_access.hpp"
#include "platform/volumes.hpp"

namespace corvana::scan {

inline constexpr std::string_view kMarkerFileName = ".medialib_root";
// A longer file is no marker.
inline constexpr std::size_t kMaxMarkerBytes = 4096;

// The trimmed text of the marker file `marker` (which may be empty), or nothing when it is
// missing, not a regular file, unreadable, too long or not valid UTF-8.
std::optional<std::string> read_marker_file(const std::filesystem::path& marker);

// read_marker_file of the marker inside `folder`.
std::optional<std::string> read_root_marker(const std::filesystem::path& folder);

// Whether the root's folder is really there: an existing folder whose marker holds the root's
// UUID. A mount point left empty while its disk is away, or another disk mounted in its place, is
// not the root.
bool root_folder_present(const db::LibraryRoot& root,
                         const platform::FileSystem& files = platform::real_file_system());

// Writes `uuid` as the marker of `folder`, creating or replacing the file.
// Error: "写入库根标记文件失败：" and the marker's path, over the system's text.
common::Status write_root_marker(const std::filesystem::path& folder, std::string_view uuid);

// The serial text ("1A2B-03CD") of the volume holding `path` (an absolute path, resolved through
// its links when it exists), or nothing when the path is not absolute UTF-8 text, belongs to no
// volume, or the volume's serial cannot be found.
std::optional<std::string> volume_serial_of(const platform::VolumeSystem& volumes,
                                            std::string_view path);

// True when two root paths are the same folder or one lies inside the other, judged on their
// normalised forms: equal, or one starts with the other followed by "\". Links, "." and ".." are
// not resolved here; registering and relocating also compare the folders the paths really name.
bool paths_overlap(std::string_view a, std::string_view b);

// The form used only to compare root paths: "/" turned into "\", trailing "\" removed, then the
// full Unicode lower-case mapping ("/Data/Films/" → "\data\films").
std::string normalize_root_path(std::string_view path);

// Registers the folder `path` as a new library root (the body of add_library_root).
common::Result<db::LibraryRoot> register_library_root(db::Db& db, std::string_view path,
                                                      const std::optional<std::string>& label,
                                                      const platform::DiskAccess& disk = {});

// Points the root `root_id` at the folder `new_path` (the body of relocate_library_root).
common::Result<db::LibraryRoot> rebind_library_root(db::Db& db, std::int64_t root_id,
                                                    std::string_view new_path,
                                                    const platform::DiskAccess& disk = {});

}  // namespace corvana::scan

// One level of a library root's folder tree, for the sidebar.
//
// list_dir_entries lists one folder of a root (the body of the command list_dir_children, which
// reads the root and its exclusions first): its plain folders, disc units and video files, each
// marked when an exclusion has exactly its relative path, sorted by dir_child_order. Unlike the
// walk, the tree shows extras, loose disc fragments and excluded entries, and shows an ISO image
// as a video file. It leaves out links, the BDMV and VIDEO_TS folders, entries whose metadata
// cannot be read, files without a video extension, anything that is not a regular file (FIFOs,
// sockets, devices), and names holding "\" (they could not be excluded).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"
#include "db/exclusions.hpp"
#include "platform/file_system.hpp"

namespace corvana::scan {

// One entry of a listed folder; exactly one of is_dir, is_disc_unit and is_video is true.
struct DirChild {
  std::string name{};           // the entry's name, invalid UTF-8 replaced
  std::string relative_path{};  // the listed folder's relative path, "\" and the name
  bool is_dir = false;          // a folder that is not a disc unit
  bool is_disc_unit = false;    // a folder holding a BDMV or VIDEO_TS structure
  bool is_video = false;        // a regular file with a video extension
  bool excluded = false;        // an exclusion has exactly this relative path

  // {"name","relativePath","isDir","isDiscUnit","isVideo","excluded"}
  void write_json(common::JsonWriter& out) const;
};

// True when `a` comes before `b`: plain folders, then disc units, then video files; within a kind
// by the names' full Unicode lower case, byte by byte.
bool dir_child_order(const DirChild& a, const DirChild& b);

// The entries of the folder `relative_path` ("\"-separated, "" for the root) of the root at
// `root_path`. Errors: "路径越界（不在库根下）：" and the folder (a ".." component, after splitting
// on "\" and "/"); "读取目录失败（盘是否离线？）：" and the folder, over the system's text.
common::Result<std::vector<DirChild>> list_dir_entries(
    std::string_view root_path, std::string_view relative_path,
    std::span<const db::ScanExclusion> exclusions,
    const platform::FileSystem& fs = platform::real_file_system());

}  // namespace corvana::scan

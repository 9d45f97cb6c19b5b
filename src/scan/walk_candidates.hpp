// Building the record of one candidate of the library walk: its root-relative path, its names,
// its disc kind, size and time.
//
// The walk (walk.hpp) builds most relative paths itself, one folder at a time; these functions
// are the complete rules it must agree with, and the walk falls back on root_relative_path for
// the message whenever a path cannot be stored. Failures here make a failed candidate, which the
// scan counts as an error and shows nowhere.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "model/scan_candidate.hpp"
#include "platform/file_system.hpp"
#include "scan/disc_unit.hpp"

namespace corvana::scan {

// `path` relative to `root` in the stored form ("Series\Season 1\E01.mkv"; "" for the root).
// Errors: "文件不在库根下：" (the path does not begin with the root's components), "路径含非法字符："
// (a component below the root is not valid UTF-8), and the stored-path refusal of a component
// holding "\".
common::Result<std::string> root_relative_path(const std::filesystem::path& root,
                                               const std::filesystem::path& path);

// The name of a disc unit: the folder's last component, or "disc" when it has none (the top
// folder "/") or it is not valid UTF-8.
std::string disc_unit_name(const std::filesystem::path& folder);

// The candidate of a video file whose metadata the walk read (`meta`; for a link, the metadata of
// the regular file it leads to). Error on metadata: "读取文件元数据失败：" over the system's text.
common::Result<model::ScanCandidate> file_candidate(
    const std::filesystem::path& root, const std::filesystem::path& path,
    const platform::SysResult<platform::FileStat>& meta);

// The candidate of the disc unit in `folder`. Error on the main path's metadata:
// "读取圆盘代表文件元数据失败：" over the system's text.
common::Result<model::ScanCandidate> disc_unit_candidate(const std::filesystem::path& root,
                                                         const std::filesystem::path& folder,
                                                         const DiscUnit& unit);

// The two records above from a relative path the caller has already built. `name` is the file's
// last component alone (its names and disc kind come from it); `path` names it in messages.
common::Result<model::ScanCandidate> file_candidate_at(
    std::string relative_path, const std::filesystem::path& name, std::string_view path,
    const platform::SysResult<platform::FileStat>& meta);
common::Result<model::ScanCandidate> disc_unit_candidate_at(std::string relative_path,
                                                            const std::filesystem::path& folder,
                                                            const DiscUnit& unit);

}  // namespace corvana::scan

// Disk paths compared component by component, the way every walk and volume lookup compares them.
//
// "/a/./b/" and "/a/b" name the same folder: empty and "." components do not count. Whether a path
// lies under a root is asked of these components (components_below), never of the text, so "/ab"
// is not under "/a". Nothing is resolved: links, ".." and case stay as written.
//
// require_absolute_path is the check of every path handed to another program (a player, the file
// manager): a path that does not start with "/" would be read against a current folder nobody
// chose.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace corvana::platform {

// The components of `path` that count: "/a/./b/" gives "/", "a", "b".
std::vector<std::string> path_components(const std::filesystem::path& path);

// The components of `path` after those of `root` ("/r/a/b" below "/r": "a", "b"; `root` itself:
// none), or nothing when `path` does not begin with every component of `root`.
std::optional<std::vector<std::string>> components_below(const std::filesystem::path& root,
                                                         const std::filesystem::path& path);

// Succeeds when `path` starts with "/"; otherwise "路径必须为绝对路径，收到相对路径：" and the path.
common::Status require_absolute_path(const std::filesystem::path& path);

}  // namespace corvana::platform

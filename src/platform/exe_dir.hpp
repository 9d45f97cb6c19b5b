// The folder of the running executable.
//
// exe_dir() reads the executable's own path from the kernel (/proc/self/exe) and answers its parent
// folder; parent_folder() is the second half on its own, so the "no parent" case can be tested.
// The MediaInfo lookup and the data directory start from this folder.
#pragma once

#include <filesystem>

#include "common/error.hpp"

namespace corvana::platform {

// The folder that holds the running executable.
// Errors: "获取当前可执行文件路径失败" over the system error; "可执行文件路径缺少父目录".
common::Result<std::filesystem::path> exe_dir();

// The parent folder of an executable's path; "可执行文件路径缺少父目录" when it has none (an empty
// path, a bare name, the root folder).
common::Result<std::filesystem::path> parent_folder(const std::filesystem::path& executable);

}  // namespace corvana::platform

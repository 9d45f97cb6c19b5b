#include "platform/exe_dir.hpp"

#include <system_error>

namespace corvana::platform {

common::Result<std::filesystem::path> exe_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return common::fail("获取当前可执行文件路径失败", common::Error(ec.message()));
  return parent_folder(exe);
}

common::Result<std::filesystem::path> parent_folder(const std::filesystem::path& executable) {
  auto parent = executable.parent_path();
  // "/" is its own parent_path(); a bare name has an empty one. Neither names a folder above it.
  if (parent.empty() || executable == executable.root_path()) {
    return common::fail("可执行文件路径缺少父目录");
  }
  return parent;
}

}  // namespace corvana::platform

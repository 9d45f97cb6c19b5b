// A folder held open by its descriptor while work is done inside it.
//
// Whatever happens to the path a folder was opened by (a rename, a link put in place of one of its
// parts), what is done through a HeldDir stays inside the folder that was opened: a child folder is
// opened relative to it, and never through a link (O_NOFOLLOW), and an entry is removed relative to
// it (unlinkat), which removes a link itself, never what it points to. Callers compare stat()'s
// device and inode with what an earlier look saw to know that it is still the same folder.
#pragma once

#include <filesystem>
#include <string>

#include "platform/file_system.hpp"
#include "platform/unique_fd.hpp"

namespace corvana::platform {

class HeldDir {
 public:
  // Opens the folder at `path`; a final symbolic link is followed only when `follow_link`.
  static SysResult<HeldDir> open(const std::filesystem::path& path, bool follow_link);

  // Opens the folder `name` inside this one; a link of that name fails (ELOOP), as does anything
  // that is no folder (ENOTDIR).
  SysResult<HeldDir> open_child(const std::string& name) const;

  // The folder's own metadata, read through the descriptor.
  SysResult<FileStat> stat() const;

  // Removes the entry `name` of this folder that is no folder (a file or a link, never followed).
  std::error_code remove_file(const std::string& name) const;
  // Removes the empty folder `name` of this folder.
  std::error_code remove_folder(const std::string& name) const;

 private:
  explicit HeldDir(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;  // the open folder
};

}  // namespace corvana::platform

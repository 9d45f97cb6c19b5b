/*
 * Opens folders and removes entries with openat and unlinkat against the descriptor a HeldDir owns
 * through UniqueFd. Only open() and open_child() build a HeldDir.
 */
#include "platform/held_dir.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace corvana::platform {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

SysResult<HeldDir> HeldDir::open(const std::filesystem::path& path, bool follow_link) {
  const int fd = ::open(path.c_str(), kOpenFlags | (follow_link ? 0 : O_NOFOLLOW));
  if (fd < 0) return std::unexpected(last_error());
  return HeldDir(UniqueFd(fd));
}

SysResult<HeldDir> HeldDir::open_child(const std::string& name) const {
  // O_NOFOLLOW is added here even when the parent was opened with follow_link.
  const int fd = ::openat(fd_.get(), name.c_str(), kOpenFlags | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(last_error());
  return HeldDir(UniqueFd(fd));
}

SysResult<FileStat> HeldDir::stat() const { return stat_of_descriptor(fd_.get()); }

std::error_code HeldDir::remove_file(const std::string& name) const {
  // Flag 0 refuses a folder, with EISDIR.
  if (::unlinkat(fd_.get(), name.c_str(), 0) != 0) return last_error();
  return {};
}

std::error_code HeldDir::remove_folder(const std::string& name) const {
  // A folder that is not empty fails, with ENOTEMPTY.
  if (::unlinkat(fd_.get(), name.c_str(), AT_REMOVEDIR) != 0) return last_error();
  return {};
}

}  // namespace corvana::platform

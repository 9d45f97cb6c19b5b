#include "backup/snapshot_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "common/utf8.hpp"
#include "platform/uuid.hpp"

namespace corvana::backup {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "corvana-export-";
// Folders made before one stays ours: a sweep can take only a brand-new one away, and only in the
// moment before its lock is on.
constexpr int kAttempts = 3;

// kPrefix and a UUID in its canonical text: the only names a sweep may remove.
bool is_snapshot_folder_name(std::string_view name) {
  if (!name.starts_with(kPrefix)) return false;
  name.remove_prefix(kPrefix.size());
  if (name.size() != 36) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

platform::UniqueFd open_folder(const fs::path& dir) {
  return platform::UniqueFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

void remove_leftover_snapshots(const platform::FileSystem& files, const fs::path& temp_dir) {
  auto listing = files.list_dir(temp_dir, true, {});
  if (!listing) return;
  for (const platform::DirEntry& entry : listing->entries) {
    if (entry.kind != platform::EntryKind::Directory || !is_snapshot_folder_name(entry.name)) continue;
    const fs::path dir = temp_dir / entry.name;
    const platform::UniqueFd fd = open_folder(dir);
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    // A file system without locks refuses here too, and then nothing is removed.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
}

common::Status SnapshotFolder::create(const fs::path& temp_dir) {
  for (int attempt = 1;; ++attempt) {
    const std::string base = std::string(kPrefix) + platform::new_uuid_v4();
    const fs::path dir = temp_dir / base;
    const auto failure = [&](int err) {
      return common::fail("创建临时目录失败：" + common::to_valid_utf8(dir.native()),
                          common::Error(std::system_category().message(err)));
    };
    if (::mkdir(dir.c_str(), 0700) != 0) return failure(errno);
    const int err = take(dir);
    if (err == 0) {
      file_ = dir / (base + ".db");
      return {};
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (err != ENOENT || attempt == kAttempts) return failure(err);
  }
}

// Opens and locks the new folder `dir`; answers 0 once it is ours, or an errno: ENOENT when a
// sweep removed it before the lock was on.
int SnapshotFolder::take(const fs::path& dir) {
  platform::UniqueFd fd = open_folder(dir);
  if (fd.get() < 0) return errno;
  // Waits only while a sweep that caught the folder unlocked removes it. A file system without
  // locks gives an error here, and its sweeps remove nothing.
  while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat held {};
  struct stat named {};
  if (::fstat(fd.get(), &held) != 0) return errno;
  if (::lstat(dir.c_str(), &named) != 0) return errno;
  if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) return ENOENT;
  dir_ = dir;
  lock_ = std::move(fd);
  return 0;
}

void SnapshotFolder::remove() {
  if (dir_.empty()) return;
  std::error_code ec;
  fs::remove_all(dir_, ec);
  dir_.clear();
  lock_.reset();
}

}  // namespace corvana::backup

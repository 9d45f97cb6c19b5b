// The private folder in the temporary folder that holds a backup's database snapshot.
//
// Each export makes its own folder, "corvana-export-{uuid}" with mode 0700, writes the snapshot
// into it as "corvana-export-{uuid}.db", and removes the folder with its content when it ends.
// While the export runs it holds an exclusive lock (flock) on the open folder. An export killed
// part-way (a crash, a kill, a power loss) cannot remove its folder, but its lock went with its
// process: remove_leftover_snapshots, called by every export before it makes its own folder,
// removes each folder of that name, owned by this user, that is a folder and not a link, and
// whose lock it can take. A running export's folder is left alone, whichever process runs it.
//
// The lock goes on a moment after the folder is made, and a sweep may catch the folder in that
// moment and remove it; the new owner sees that once its lock is on (the name no longer leads to
// its folder) and makes another.
#pragma once

#include <filesystem>

#include "common/error.hpp"
#include "platform/file_system.hpp"
#include "platform/unique_fd.hpp"

namespace corvana::backup {

// Removes the snapshot folders that killed exports left in `temp_dir`; nothing here fails.
void remove_leftover_snapshots(const platform::FileSystem& files, const std::filesystem::path& temp_dir);

class SnapshotFolder {
 public:
  SnapshotFolder() = default;
  SnapshotFolder(const SnapshotFolder&) = delete;
  SnapshotFolder& operator=(const SnapshotFolder&) = delete;
  ~SnapshotFolder() { remove(); }

  // Makes and locks a new folder in `temp_dir`. Error: "创建临时目录失败：{dir}" over the system's
  // text.
  common::Status create(const std::filesystem::path& temp_dir);

  // Where the snapshot goes (it does not exist yet).
  const std::filesystem::path& file() const { return file_; }

  // Removes the folder and the snapshot in it, then lets go of the lock; a failure is of no
  // consequence to the backup.
  void remove();

 private:
  int take(const std::filesystem::path& dir);

  std::filesystem::path dir_;   // empty once removed, or before it was created
  std::filesystem::path file_;  // the snapshot inside it
  platform::UniqueFd lock_;     // the open folder, holding its lock
};

}  // namespace corvana::backup

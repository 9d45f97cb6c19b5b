// Putting a finished file in place under its final name.
//
// A file that must never be seen half-written (a backup archive, the settings) is written under
// a temporary name in the same folder, flushed to the disk, and then given its final name in one
// step, so a crash or a kill at any moment leaves either no file of that name or the whole one.
//
// rename_no_replace moves the file only when nothing stands at the final name: an archive that
// another export put there meanwhile is never overwritten. It asks the kernel for an exclusive
// rename first; a file system that cannot do that (NFS, some FUSE file systems) gets a hard link
// and an unlink, and one that has no hard links either (FAT behind FUSE, some network shares) a
// check of the name just before a plain rename, the best those offer. sync_folder then makes the
// new name itself durable.
#pragma once

#include <filesystem>

namespace corvana::platform {

// Moves `from` to `to` unless something (a file, a folder, a link) is at `to`. Answers 0, or the
// errno of the failure: EEXIST when the name is taken; `from` then stays where it was.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes the entries of the folder `dir` to the disk, so that a rename in it survives a power
// loss. The file is in place already whatever happens here, so a failure is not reported.
void sync_folder(const std::filesystem::path& dir);

}  // namespace corvana::platform

// The backup archive: one ZIP file, written into a folder the user picks, that holds the data
// folder's essential content in the data folder's own layout ("library.db", "config.json", and
// on request every file below "posters" and "people"). Unpacking it into the data folder restores
// the catalogue; the program itself never reads an archive.
//
// write_backup_zip, in order; the first failure ends it:
//   1. the destination must be an existing folder named by an absolute path;
//   2. the archive's name: "corvana-backup-" + the local time "%Y%m%d-%H%M%S" (read once) +
//      ".zip", or with "-2", "-3", … before ".zip" while that name is taken, up to
//      kMaxArchiveCounter;
//   3. the database snapshot (VACUUM INTO) into a private folder in the temporary folder
//      (snapshot_folder.hpp, which also removes the folders of exports that were killed); the
//      catalogue's lock is held for that one statement only, so scans and edits go on while the
//      archive is filled;
//   4. the archive is written under a temporary name beside its final one, "{name}.part", created
//      new (never over an existing file) with mode 0600: it holds config.json and with it the
//      metadata credential. Exports run on the blocking pool and may overlap: when another export
//      took the name since it was chosen, the next counter is tried;
//   5. entries: "library.db" (the snapshot) and "config.json" deflated, then the images stored,
//      "posters/…" before "people/…", each folder depth first in the order the file system lists
//      it; links and special files are skipped, and so is the archive itself should the walk
//      meet it;
//   6. the central directory; the file is flushed to the disk and closed, then renamed to its
//      final name, which must still be free (an archive that appeared there meanwhile is never
//      overwritten). The private temporary folder is removed on every path.
// A failure after step 4 removes the part file, so a name "corvana-backup-….zip" only ever holds
// a complete archive; a process killed part-way leaves a ".part" file, never a truncated archive.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "backup/zip_writer.hpp"
#include "common/error.hpp"
#include "db/mod.hpp"
#include "platform/file_system.hpp"

namespace corvana::backup {

// What the backup takes from its surroundings; tests replace parts of it.
struct BackupEnvironment {
  std::function<std::time_t()> clock = [] { return std::time(nullptr); };  // the current time
  std::optional<std::filesystem::path> temp_dir{};  // none: the system's temporary folder
  const platform::FileSystem* files = &platform::real_file_system();  // listings and metadata
};

// Device and inode of one file.
struct FileIdentity {
  std::uint64_t dev = 0;  // device
  std::uint64_t ino = 0;  // inode on that device
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The walk's surroundings: the file system to list, and a file never to add (the archive).
struct ArchiveWalk {
  const platform::FileSystem* files = &platform::real_file_system();
  std::optional<FileIdentity> skip{};
};

// "20250301-080509" for `t` in the local time zone.
std::string archive_stamp(std::time_t t);

// The highest counter an archive's name may carry; past it no name is free. A thousand backups in
// one second is no real folder; a destination where every name seems taken (a path the system
// reads as another, existing one) would otherwise be searched for ever.
inline constexpr std::uint64_t kMaxArchiveCounter = 1000;

// The first free name for `stamp` in `dest_dir`: "corvana-backup-{stamp}.zip", then
// "corvana-backup-{stamp}-2.zip", … up to kMaxArchiveCounter; a name counts as taken when
// anything (a link included) is there. Nothing is created. Error: "找不到可用的备份文件名（编号
// 已用到 {max}）：{first name}".
common::Result<std::filesystem::path> choose_archive_path(const platform::FileSystem& files,
                                                          std::string_view dest_dir,
                                                          std::string_view stamp);

// Writes the archive and answers its full path as text (U+FFFD for bytes that are not UTF-8).
// Errors: "备份目标目录不存在或不是目录：{destDir}"; "路径必须为绝对路径，收到相对路径：{destDir}";
// the name's error of choose_archive_path; the snapshot's errors; "创建临时目录失败：{dir}",
// "创建备份 zip 失败：{zip}" over the system's text; the entry errors of add_file_to_zip and
// add_dir_to_zip; "完成备份 zip 归档失败" over the writer's or the system's text, or over
// "无法以最终文件名保存：{zip}" and the system's text when the name was taken meanwhile.
common::Result<std::string> write_backup_zip(db::Db& db, const std::filesystem::path& data_dir,
                                             std::string_view dest_dir, bool include_images,
                                             const BackupEnvironment& env = {});

// Adds every file below `dir` under `prefix` ("posters" → "posters/a/b.jpg"), stored.
// Errors: "读取目录失败：{dir}" over the system's text, and those of add_file_to_zip.
common::Status add_dir_to_zip(ZipWriter& writer, std::string_view prefix,
                              const std::filesystem::path& dir, const ArchiveWalk& walk = {});

// Adds the file `source` as the entry `entry_name`, copied through an 8 KiB buffer. A source that
// is `skip` is left out. Errors: "打开待压缩文件失败：{source}" and "压缩文件失败：{source}" over the
// system's or the writer's text; "写入 zip 条目失败：{entry}" over the writer's.
common::Status add_file_to_zip(ZipWriter& writer, std::string_view entry_name,
                               const std::filesystem::path& source, ZipMethod method,
                               const std::optional<FileIdentity>& skip = std::nullopt);

}  // namespace corvana::backup

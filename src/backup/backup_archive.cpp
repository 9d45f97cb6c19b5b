#include "backup/backup_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "backup/snapshot_folder.hpp"
#include "backup/zip_sink.hpp"
#include "common/utf8.hpp"
#include "platform/file_publish.hpp"
#include "platform/path_components.hpp"
#include "platform/unique_fd.hpp"

namespace corvana::backup {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyBufferBytes = 8 * 1024;

std::string path_text(const fs::path& p) { return common::to_valid_utf8(p.native()); }

common::Error system_error(int err) { return common::Error(std::system_category().message(err)); }

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// One candidate of the archive's name.
struct ArchiveName {
  std::uint64_t counter = 1;  // 1 for the plain name, then 2, 3, …
  fs::path path;              // the destination joined with the name
};

ArchiveName archive_name(const fs::path& dest, std::string_view stamp, std::uint64_t counter) {
  const std::string base = "corvana-backup-" + std::string(stamp);
  return {counter, dest / (counter == 1 ? base + ".zip" : fmt::format("{}-{}.zip", base, counter))};
}

// The first name from `counter` on that is free.
common::Result<ArchiveName> first_free_name(const platform::FileSystem& files, const fs::path& dest,
                                            std::string_view stamp, std::uint64_t counter) {
  for (; counter <= kMaxArchiveCounter; ++counter) {
    ArchiveName name = archive_name(dest, stamp, counter);
    if (!files.stat(name.path, false).has_value()) return name;
  }
  return common::fail(fmt::format("找不到可用的备份文件名（编号已用到 {}）：{}", kMaxArchiveCounter,
                                  path_text(archive_name(dest, stamp, 1).path)));
}

// The archive while it is written: "{name}.part", removed unless it got its final name.
class PartFile {
 public:
  PartFile() = default;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() {
    if (!part_.empty()) ::unlink(part_.c_str());
  }

  // Creates the part file of the first free name, or of the next free one when another export
  // takes that name meanwhile: its part file is there (it is writing), or, once that is gone, its
  // archive (it has finished). An export renames its part file to the final name in one step, so
  // one of the two is always there. The error names the archive, all the user knows of.
  common::Result<platform::UniqueFd> create(const platform::FileSystem& files, const fs::path& dest,
                                            std::string_view stamp) {
    CORVANA_TRY_ASSIGN(ArchiveName name, first_free_name(files, dest, stamp, 1));
    while (true) {
      fs::path part = name.path;
      part += ".part";
      platform::UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (fd.get() < 0 && errno != EEXIST) {
        return common::fail("创建备份 zip 失败：" + path_text(name.path), system_error(errno));
      }
      if (fd.get() >= 0) {
        if (!files.stat(name.path, false).has_value()) {
          final_ = std::move(name.path);
          part_ = std::move(part);
          return fd;
        }
        ::unlink(part.c_str());
      }
      CORVANA_TRY_ASSIGN(name, first_free_name(files, dest, stamp, name.counter + 1));
    }
  }

  // The archive's final name.
  const fs::path& path() const { return final_; }

  // Gives the finished part file its final name, which must still be free.
  common::Status publish() {
    if (const int err = platform::rename_no_replace(part_, final_); err != 0) {
      return common::fail("无法以最终文件名保存：" + path_text(final_), system_error(err));
    }
    part_.clear();
    return {};
  }

 private:
  fs::path final_;  // the name the archive gets when complete
  fs::path part_;   // the name it is written under; empty once published or never created
};

common::Result<fs::path> temp_folder(const BackupEnvironment& env) {
  if (env.temp_dir) return *env.temp_dir;
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) return common::fail("获取临时目录失败", common::Error(ec.message()));
  return dir;
}

}  // namespace

std::string archive_stamp(std::time_t t) {
  std::tm tm{};
  // Without a usable local zone the stamp falls back to UTC rather than failing the backup.
  if (::localtime_r(&t, &tm) == nullptr) ::gmtime_r(&t, &tm);
  std::array<char, 32> buf{};
  const std::size_t n = std::strftime(buf.data(), buf.size(), "%Y%m%d-%H%M%S", &tm);
  return std::string(buf.data(), n);
}

common::Result<fs::path> choose_archive_path(const platform::FileSystem& files, std::string_view dest_dir,
                                             std::string_view stamp) {
  CORVANA_TRY_ASSIGN(ArchiveName name, first_free_name(files, fs::path(std::string(dest_dir)), stamp, 1));
  return std::move(name.path);
}

common::Status add_file_to_zip(ZipWriter& writer, std::string_view entry_name,
                               const fs::path& source, ZipMethod method,
                               const std::optional<FileIdentity>& skip) {
  platform::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (in.get() < 0) {
    return common::fail("打开待压缩文件失败：" + path_text(source), system_error(errno));
  }
  if (skip) {
    struct stat st {};
    if (::fstat(in.get(), &st) == 0 && identity_of(st) == *skip) {
      return {};
    }
  }
  if (auto started = writer.start_entry(entry_name, method); !started) {
    return common::fail("写入 zip 条目失败：" + std::string(entry_name), std::move(started).error());
  }
  std::array<char, kCopyBufferBytes> buf;
  while (true) {
    const ssize_t n = ::read(in.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return common::fail("压缩文件失败：" + path_text(source), system_error(errno));
    }
    if (n == 0) return {};
    if (auto written = writer.write(std::string_view(buf.data(), static_cast<std::size_t>(n))); !written) {
      return common::fail("压缩文件失败：" + path_text(source), std::move(written).error());
    }
  }
}

common::Status add_dir_to_zip(ZipWriter& writer, std::string_view prefix, const fs::path& dir,
                              const ArchiveWalk& walk) {
  // The kind of each entry comes from the listing itself: no metadata query per file.
  auto listing = walk.files->list_dir(dir, true, {});
  if (!listing) {
    return common::fail("读取目录失败：" + path_text(dir),
                        common::Error(platform::system_error_text(listing.error())));
  }
  for (const platform::DirEntry& entry : listing->entries) {
    const std::string name = std::string(prefix) + "/" + common::to_valid_utf8(entry.name);
    const fs::path full = dir / entry.name;
    switch (entry.kind) {
      case platform::EntryKind::Symlink:
      case platform::EntryKind::Other:  // FIFOs, sockets and devices hold no image
        break;
      case platform::EntryKind::Directory:
        CORVANA_TRY(add_dir_to_zip(writer, name, full, walk));
        break;
      case platform::EntryKind::Regular:
      case platform::EntryKind::Unknown:
        CORVANA_TRY(add_file_to_zip(writer, name, full, ZipMethod::kStored, walk.skip));
        break;
    }
  }
  return {};
}

common::Result<std::string> write_backup_zip(db::Db& db, const fs::path& data_dir,
                                             std::string_view dest_dir, bool include_images,
                                             const BackupEnvironment& env) {
  const platform::FileSystem& files = *env.files;
  const fs::path dest{std::string(dest_dir)};
  // 1. The destination. A relative one would be read against the program's current folder.
  if (!platform::is_existing_dir(files, dest)) {
    return common::fail("备份目标目录不存在或不是目录：" + common::to_valid_utf8(dest_dir));
  }
  CORVANA_TRY(platform::require_absolute_path(dest));

  // 2. The name, from one reading of the clock, and the archive under its part name: new, and
  // readable by its owner only.
  PartFile archive;
  CORVANA_TRY_ASSIGN(platform::UniqueFd fd, archive.create(files, dest, archive_stamp(env.clock())));
  ArchiveWalk walk{&files, std::nullopt};
  if (struct stat st {}; ::fstat(fd.get(), &st) == 0) walk.skip = identity_of(st);

  // 3. The snapshot, in a folder only this user can enter.
  CORVANA_TRY_ASSIGN(const fs::path temp_dir, temp_folder(env));
  remove_leftover_snapshots(files, temp_dir);
  SnapshotFolder snapshot;
  CORVANA_TRY(snapshot.create(temp_dir));
  CORVANA_TRY(db::snapshot_database(db, snapshot.file()));

  // 4. The entries.
  FileZipSink sink(std::move(fd));
  ZipWriter writer(sink);
  auto entries = [&]() -> common::Status {
    CORVANA_TRY(add_file_to_zip(writer, "library.db", snapshot.file(), ZipMethod::kDeflated));
    const fs::path config = data_dir / "config.json";
    if (auto st = files.stat(config, true); st && st->kind == platform::EntryKind::Regular) {
      CORVANA_TRY(add_file_to_zip(writer, "config.json", config, ZipMethod::kDeflated));
    }
    if (include_images) {
      for (const char* folder : {"posters", "people"}) {
        const fs::path dir = data_dir / folder;
        if (platform::is_existing_dir(files, dir)) CORVANA_TRY(add_dir_to_zip(writer, folder, dir, walk));
      }
    }
    return {};
  }();
  if (!entries) return std::unexpected(std::move(entries).error());

  // 5. The end of the archive; closing writes out what is still buffered and flushes the file to
  // the disk before it gets its final name.
  auto finished = writer.finish();
  if (finished) finished = sink.close();
  if (finished) finished = archive.publish();
  if (!finished) return common::fail("完成备份 zip 归档失败", std::move(finished).error());
  platform::sync_folder(dest);
  return path_text(archive.path());
}

}  // namespace corvana::backup

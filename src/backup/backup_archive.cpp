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

#include "backup/zip_sink.hpp"
#include "common/utf8.hpp"
#include "platform/unique_fd.hpp"
#include "platform/uuid.hpp"

namespace corvana::backup {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyBufferBytes = 8 * 1024;

std::string path_text(const fs::path& p) { return common::to_valid_utf8(p.native()); }

common::Error system_error(int err) { return common::Error(std::system_category().message(err)); }

// The private folder that holds the snapshot, removed with its content when this goes away.
class SnapshotFolder {
 public:
  SnapshotFolder() = default;
  SnapshotFolder(const SnapshotFolder&) = delete;
  SnapshotFolder& operator=(const SnapshotFolder&) = delete;
  ~SnapshotFolder() { remove(); }

  common::Status create(const fs::path& temp_dir) {
    const std::string base = "corvana-export-" + platform::new_uuid_v4();
    const fs::path dir = temp_dir / base;
    if (::mkdir(dir.c_str(), 0700) != 0) {
      return common::fail("创建临时目录失败：" + path_text(dir), system_error(errno));
    }
    dir_ = dir;
    file_ = dir / (base + ".db");
    return {};
  }

  const fs::path& file() const { return file_; }

  // Removes the folder and the snapshot in it; a failure is of no consequence to the backup.
  void remove() {
    if (dir_.empty()) return;
    std::error_code ec;
    fs::remove_all(dir_, ec);
    dir_.clear();
  }

 private:
  fs::path dir_;   // empty once removed, or before it was created
  fs::path file_;  // the snapshot inside it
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

fs::path choose_archive_path(const platform::FileSystem& files, std::string_view dest_dir,
                             std::string_view stamp) {
  const fs::path dest{std::string(dest_dir)};
  const std::string base = "corvana-backup-" + std::string(stamp);
  fs::path candidate = dest / (base + ".zip");
  for (std::uint64_t n = 2; files.stat(candidate, false).has_value(); ++n) {
    candidate = dest / fmt::format("{}-{}.zip", base, n);
  }
  return candidate;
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
    if (::fstat(in.get(), &st) == 0 &&
        FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)} == *skip) {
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
  // 1. The destination.
  if (!platform::is_existing_dir(files, fs::path(std::string(dest_dir)))) {
    return common::fail("备份目标目录不存在或不是目录：" + common::to_valid_utf8(dest_dir));
  }

  // 2. The name, from one reading of the clock.
  const fs::path zip_path = choose_archive_path(files, dest_dir, archive_stamp(env.clock()));

  // 3. The snapshot, in a folder only this user can enter.
  CORVANA_TRY_ASSIGN(const fs::path temp_dir, temp_folder(env));
  SnapshotFolder snapshot;
  CORVANA_TRY(snapshot.create(temp_dir));
  CORVANA_TRY(db::snapshot_database(db, snapshot.file()));

  // 4. The archive file: new, and readable by its owner only.
  platform::UniqueFd fd(::open(zip_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) {
    return common::fail("创建备份 zip 失败：" + path_text(zip_path), system_error(errno));
  }
  ArchiveWalk walk{&files, std::nullopt};
  if (struct stat st {}; ::fstat(fd.get(), &st) == 0) {
    walk.skip = FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }

  // 5. The entries.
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
  if (!entries) {
    writer.abandon();
    (void)sink.close();
    return std::unexpected(std::move(entries).error());
  }

  // 6. The end of the archive; closing writes out what is still buffered.
  auto finished = writer.finish();
  if (finished) finished = sink.close();
  if (!finished) {
    (void)sink.close();
    return common::fail("完成备份 zip 归档失败", std::move(finished).error());
  }
  return path_text(zip_path);
}

}  // namespace corvana::backup

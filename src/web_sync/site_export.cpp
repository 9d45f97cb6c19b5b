#include "web_sync/site_export.hpp"

#include <string>
#include <system_error>

#include "common/utf8.hpp"
#include "platform/file_copy.hpp"
#include "scan/library_root_disk.hpp"

namespace corvana::web_sync {

namespace fs = std::filesystem;

namespace {

std::string path_text(const fs::path& p) { return common::to_valid_utf8(p.native()); }

common::Error system_error(const std::error_code& ec) {
  return common::Error(platform::system_error_text(ec));
}

// The absolute path with every link and "." or ".." that exists resolved; the rest as written.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path absolute = fs::absolute(p, ec);
  if (ec) absolute = p;
  fs::path real = fs::weakly_canonical(absolute, ec);
  if (ec) return absolute.lexically_normal();
  return real;
}

common::Status create_folders(const fs::path& dir, std::string message) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return common::fail(std::move(message), system_error(ec));
  return {};
}

}  // namespace

common::Status check_site_dir(const fs::path& site_dir, const fs::path& data_dir) {
  const bool texts_overlap = scan::paths_overlap(path_text(site_dir), path_text(data_dir));
  const bool real_overlap =
      scan::paths_overlap(path_text(resolved(site_dir / "data")), path_text(resolved(data_dir)));
  if (texts_overlap || real_overlap) {
    return common::fail(
        "输出目录不能是应用数据目录本身或其父 / 子目录（否则会清空实时库）。请另选一个单独目录（如 "
        "web-dist）：" +
        path_text(site_dir));
  }
  return {};
}

common::Status copy_dir_skip_existing(const fs::path& source, const fs::path& target,
                                      const platform::FileSystem& files) {
  CORVANA_TRY(create_folders(target, "创建目录失败：" + path_text(target)));
  auto listing = files.list_dir(source, true, {});
  if (!listing) return common::fail("读取目录失败：" + path_text(source), system_error(listing.error()));
  for (const platform::DirEntry& entry : listing->entries) {
    const fs::path from = source / entry.name;
    const fs::path to = target / entry.name;
    switch (entry.kind) {
      case platform::EntryKind::Symlink:
      case platform::EntryKind::Other:
        break;
      case platform::EntryKind::Directory:
        CORVANA_TRY(copy_dir_skip_existing(from, to, files));
        break;
      case platform::EntryKind::Regular:
      case platform::EntryKind::Unknown:
        // Anything of that name already there stays as it is, whatever its size or content.
        if (files.stat(to, false)) break;
        if (auto copied = platform::copy_file_new(from, to); !copied) {
          return common::fail("复制文件失败：" + path_text(from), std::move(copied).error());
        }
        break;
    }
  }
  return {};
}

common::Status copy_image_folder(const fs::path& data_dir, const fs::path& images_dir,
                                 const char* name, const platform::FileSystem& files) {
  const fs::path source = data_dir / name;
  if (!platform::is_existing_dir(files, source)) return {};
  return copy_dir_skip_existing(source, images_dir / name, files);
}

common::Result<SiteDataCounts> prepare_site_data(db::Db& db, const fs::path& data_dir,
                                                 const fs::path& site_dir,
                                                 const SiteExportEnvironment& env) {
  CORVANA_TRY(check_site_dir(site_dir, data_dir));

  const fs::path site_data = site_dir / "data";
  std::error_code ec;
  if (fs::symlink_status(site_data, ec).type() != fs::file_type::not_found && !ec) {
    // remove_all takes a link itself away and never descends through one.
    fs::remove_all(site_data, ec);
    if (ec) return common::fail("清理旧数据目录失败：" + path_text(site_data), system_error(ec));
  }
  CORVANA_TRY(create_folders(site_data / "media", "创建 data/media 目录失败"));
  CORVANA_TRY(create_folders(site_data / "person", "创建 data/person 目录失败"));

  CORVANA_TRY_ASSIGN(const SiteDataCounts counts, export_site_json(db, site_data, env.write_file));

  // The upload step copies images/ as a whole, so it must exist even with no image at all.
  const fs::path images_dir = site_dir / "images";
  CORVANA_TRY(create_folders(images_dir, "创建目录失败：" + path_text(images_dir)));
  CORVANA_TRY(copy_image_folder(data_dir, images_dir, "posters", *env.files));
  CORVANA_TRY(copy_image_folder(data_dir, images_dir, "people", *env.files));
  return counts;
}

}  // namespace corvana::web_sync

#include "web_sync/site_export.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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

// The names an export writes directly in data/, and its two folders of "{id}.json" files.
constexpr std::array<std::string_view, 3> kDataFiles = {"wall.json", "filters.json", "people.json"};
constexpr std::array<std::string_view, 2> kIdFolders = {"media", "person"};

bool is_id_file_name(std::string_view name) {
  if (!name.ends_with(".json")) return false;
  const std::string_view digits = name.substr(0, name.size() - 5);
  std::int64_t id = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // Only the export's own spelling of an id: no "+", no leading zeros, nothing after the digits.
  return ec == std::errc() && end == digits.data() + digits.size() && site_file_name(id) == name;
}

// A folder's entries in byte order of their names, so the first foreign path is always the same;
// a link itself is never listed through.
common::Result<std::vector<platform::DirEntry>> sorted_entries(const fs::path& dir,
                                                               const platform::FileSystem& files) {
  auto listing = files.list_dir(dir, false, {});
  if (!listing) return common::fail("读取目录失败：" + path_text(dir), system_error(listing.error()));
  std::vector<platform::DirEntry> entries = std::move(listing->entries);
  std::ranges::sort(entries, {}, &platform::DirEntry::name);
  return entries;
}

// What an old data/ holds: the paths to remove (files before their folders, data/ last), or the
// first path that an export does not write.
struct OldSiteData {
  std::vector<fs::path> removals;
  std::optional<fs::path> foreign;
};

common::Result<OldSiteData> survey_old_site_data(const fs::path& site_data, const platform::FileSystem& files) {
  OldSiteData out;
  CORVANA_TRY_ASSIGN(const auto entries, sorted_entries(site_data, files));
  std::vector<fs::path> folders;
  for (const platform::DirEntry& entry : entries) {
    const fs::path path = site_data / entry.name;
    const bool data_file = entry.kind == platform::EntryKind::Regular &&
                           std::ranges::find(kDataFiles, entry.name) != kDataFiles.end();
    const bool id_folder = entry.kind == platform::EntryKind::Directory &&
                           std::ranges::find(kIdFolders, entry.name) != kIdFolders.end();
    if (!data_file && !id_folder) {
      out.foreign = path;
      return out;
    }
    if (data_file) {
      out.removals.push_back(path);
      continue;
    }
    CORVANA_TRY_ASSIGN(const auto children, sorted_entries(path, files));
    for (const platform::DirEntry& child : children) {
      if (child.kind != platform::EntryKind::Regular || !is_id_file_name(child.name)) {
        out.foreign = path / child.name;
        return out;
      }
      out.removals.push_back(path / child.name);
    }
    folders.push_back(path);
  }
  out.removals.insert(out.removals.end(), folders.begin(), folders.end());
  out.removals.push_back(site_data);
  return out;
}

// Step 2: the old data/ goes only when all of it is an export's own, and then only what was seen
// goes, one unlink or rmdir each, so a file put there meanwhile stops the removal rather than
// being deleted with it. A data/ that is a link or a plain file is refused the same way.
common::Status remove_old_site_data(const fs::path& site_data, const platform::FileSystem& files) {
  const auto own = files.stat(site_data, false);
  if (!own) return {};  // nothing there, or nothing that can be told: nothing is removed
  const std::string cleanup_failed = "清理旧数据目录失败：" + path_text(site_data);
  OldSiteData old;
  if (own->kind == platform::EntryKind::Directory) {
    CORVANA_TRY_ASSIGN(old, common::context(survey_old_site_data(site_data, files), cleanup_failed));
  } else {
    old.foreign = site_data;
  }
  if (old.foreign) {
    return common::fail("网页数据目录里有不是 Corvana 写的文件，未做任何改动：" + path_text(site_data) + "\n" +
                        path_text(*old.foreign));
  }
  for (const fs::path& path : old.removals) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) return common::fail(cleanup_failed, system_error(ec));
  }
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
  CORVANA_TRY(remove_old_site_data(site_data, *env.files));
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

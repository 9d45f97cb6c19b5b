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
#include "platform/held_dir.hpp"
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

// A folder read whole, its entries in byte order of their names, so the first foreign path is
// always the same; a link itself is never listed through.
common::Result<platform::DirListing> sorted_listing(const fs::path& dir, const platform::FileSystem& files) {
  auto listing = files.list_dir(dir, false, {});
  if (!listing) return common::fail("读取目录失败：" + path_text(dir), system_error(listing.error()));
  std::ranges::sort(listing->entries, {}, &platform::DirEntry::name);
  return std::move(*listing);
}

// What the inspection saw of a folder: which folder it was (device and inode, read through the
// handle it was listed by) and the names to remove from it.
struct SeenFolder {
  std::string name;                // its name in its parent
  platform::FileStat identity;     // the folder as listed
  std::vector<std::string> files;  // the files in it that an export writes
};

// What an old data/ holds: the folder and its files and id folders, or the first path that an
// export does not write.
struct OldSiteData {
  SeenFolder data;
  std::vector<SeenFolder> id_folders;
  std::optional<fs::path> foreign;
};

common::Result<OldSiteData> survey_old_site_data(const fs::path& site_data, const platform::FileSystem& files) {
  OldSiteData out;
  CORVANA_TRY_ASSIGN(const auto listing, sorted_listing(site_data, files));
  out.data = SeenFolder{"data", listing.dir, {}};
  for (const platform::DirEntry& entry : listing.entries) {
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
      out.data.files.push_back(entry.name);
      continue;
    }
    CORVANA_TRY_ASSIGN(const auto children, sorted_listing(path, files));
    SeenFolder folder{entry.name, children.dir, {}};
    for (const platform::DirEntry& child : children.entries) {
      if (child.kind != platform::EntryKind::Regular || !is_id_file_name(child.name)) {
        out.foreign = path / child.name;
        return out;
      }
      folder.files.push_back(child.name);
    }
    out.id_folders.push_back(std::move(folder));
  }
  return out;
}

// Opens the folder `seen.name` inside `parent` (never through a link) and makes sure it is the very
// folder the inspection listed.
common::Result<platform::HeldDir> reopen_seen(const platform::HeldDir& parent, const SeenFolder& seen,
                                              const fs::path& path) {
  const std::string open_failed = "打开目录失败：" + path_text(path);
  auto held = parent.open_child(seen.name);
  if (!held) return common::fail(open_failed, system_error(held.error()));
  const auto now = held->stat();
  if (!now) return common::fail(open_failed, system_error(now.error()));
  if (now->dev != seen.identity.dev || now->ino != seen.identity.ino) {
    return common::fail("检查之后已被换成别的目录：" + path_text(path));
  }
  return std::move(*held);
}

// Removes exactly what the inspection saw, through the folders held open: the site folder, data/
// and its id folders are each opened once, the inner ones never through a link and only when
// they are still the folders that were listed, and every file or folder goes by unlinkat relative
// to the folder holding it. A path swapped for a link or another folder since the inspection
// stops the removal before anything is removed; one swapped later is never followed, and a name
// added meanwhile makes its folder's removal fail.
common::Status remove_seen_site_data(const fs::path& site_dir, const OldSiteData& old) {
  const fs::path site_data = site_dir / "data";
  auto site = platform::HeldDir::open(site_dir, true);
  if (!site) return common::fail("打开目录失败：" + path_text(site_dir), system_error(site.error()));
  CORVANA_TRY_ASSIGN(const platform::HeldDir data, reopen_seen(*site, old.data, site_data));
  std::vector<platform::HeldDir> id_folders;
  for (const SeenFolder& folder : old.id_folders) {
    CORVANA_TRY_ASSIGN(auto held, reopen_seen(data, folder, site_data / folder.name));
    id_folders.push_back(std::move(held));
  }
  const auto removed = [](std::error_code ec, const fs::path& path) -> common::Status {
    if (ec) return common::fail("删除失败：" + path_text(path), system_error(ec));
    return {};
  };
  for (const std::string& name : old.data.files) {
    CORVANA_TRY(removed(data.remove_file(name), site_data / name));
  }
  for (std::size_t i = 0; i < old.id_folders.size(); ++i) {
    const SeenFolder& folder = old.id_folders[i];
    for (const std::string& name : folder.files) {
      CORVANA_TRY(removed(id_folders[i].remove_file(name), site_data / folder.name / name));
    }
    CORVANA_TRY(removed(data.remove_folder(folder.name), site_data / folder.name));
  }
  return removed(site->remove_folder("data"), site_data);
}

// Step 2: the old data/ goes only when all of it is an export's own, and then only what was seen
// goes (remove_seen_site_data). A data/ that is a link or a plain file is refused the same way.
common::Status remove_old_site_data(const fs::path& site_dir, const platform::FileSystem& files) {
  const fs::path site_data = site_dir / "data";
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
  return common::context(remove_seen_site_data(site_dir, old), cleanup_failed);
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
  CORVANA_TRY(remove_old_site_data(site_dir, *env.files));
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

// The website data export: the first half of a full publish. It rebuilds the site folder's data/
// from nothing and adds new images to its images/; everything else in the site folder (the web
// shell) is never touched.
//
// prepare_site_data, in order; the first failure ends it and nothing is undone:
//   1. the guard: the site folder may not be, contain or lie inside the data folder, judged on
//      the texts as given (paths_overlap) and again on the resolved real paths of site/data and
//      the data folder, so no relative path or link can make step 2 delete the catalogue;
//   2. site/data is removed, but only when it holds nothing an export does not write: the files
//      wall.json, filters.json and people.json and the folders media/ and person/ of "{id}.json"
//      files. A site folder set by mistake to an ordinary folder keeps its own data/: anything
//      else there (a link included, never followed; data/ itself being a link or a file too)
//      stops the export before anything is touched. The removal works through the folders held
//      open (platform::HeldDir): data/, media/ and person/ are opened without following links and
//      must still be the folders that were inspected (device and inode), or nothing is removed;
//      each file and folder then goes by unlinkat relative to the folder that holds it, so a link
//      put in meanwhile is never followed and nothing outside the site folder is touched;
//   3. site/data/media and site/data/person are created;
//   4. export_site_json (site_json.hpp) writes the JSON files under the catalogue's lock;
//   5. site/images is created, and the data folder's posters/ and people/ are copied into it,
//      file by file, skipping every name that already exists there (images only ever grow).
// The lock is held only in step 4; steps 2, 3 and 5 run without it.
#pragma once

#include <filesystem>

#include "common/error.hpp"
#include "db/mod.hpp"
#include "platform/file_system.hpp"
#include "web_sync/site_json.hpp"

namespace corvana::web_sync {

// What the export takes from its surroundings; tests replace parts of it.
struct SiteExportEnvironment {
  const platform::FileSystem* files = &platform::real_file_system();  // old data/ and image listings
  SiteFileWriter write_file = write_json_bytes;                       // the JSON files
};

// The refusal of step 1: "输出目录不能是应用数据目录本身或其父 / 子目录（否则会清空实时库）。请另选一个
// 单独目录（如 web-dist）：{siteDir}", siteDir as given.
common::Status check_site_dir(const std::filesystem::path& site_dir,
                              const std::filesystem::path& data_dir);

// Runs the export into `site_dir`. Errors: the guard's; "网页数据目录里有不是 Corvana 写的文件，未做
// 任何改动：{siteData}", a line break and the first foreign path (in byte order of the names);
// "清理旧数据目录失败：{siteData}" over "读取目录失败：{folder}", "打开目录失败：{folder}",
// "检查之后已被换成别的目录：{folder}" or "删除失败：{path}" (all but the third over the
// system's text);
// "创建 data/media 目录失败", "创建 data/person 目录失败" over the system's text; export_site_json's;
// "创建目录失败：{images}" and copy_dir_skip_existing's.
common::Result<SiteDataCounts> prepare_site_data(db::Db& db, const std::filesystem::path& data_dir,
                                                 const std::filesystem::path& site_dir,
                                                 const SiteExportEnvironment& env = {});

// When data_dir/name is a folder (a link to one counts), copies it into images_dir/name.
common::Status copy_image_folder(const std::filesystem::path& data_dir,
                                 const std::filesystem::path& images_dir, const char* name,
                                 const platform::FileSystem& files = platform::real_file_system());

// Copies every file below `source` into `target` whose name is not there yet, creating folders as
// needed; links and special files are skipped; nothing is overwritten or deleted. Errors:
// "创建目录失败：{target}", "读取目录失败：{source}", "复制文件失败：{file}" over the system's text.
common::Status copy_dir_skip_existing(const std::filesystem::path& source,
                                      const std::filesystem::path& target,
                                      const platform::FileSystem& files = platform::real_file_system());

}  // namespace corvana::web_sync

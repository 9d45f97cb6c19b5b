/*
 * Lists one folder of a library root for the sidebar tree. The page's relative path is split on
 * both separators and refused if any part is "..". The parts are joined onto the root path, and
 * that folder is listed once. Each subfolder is listed again so find_disc_structure can tell a
 * disc unit from a plain folder. Children are marked excluded by exact relative path, then stably
 * sorted by kind and lower-cased name.
 */
#include "scan/dir_tree.hpp"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "common/stored_path.hpp"
#include "common/unicode.hpp"
#include "common/utf8.hpp"
#include "scan/disc_unit.hpp"
#include "scan/walk_names.hpp"

namespace corvana::scan {

namespace {

namespace fs = std::filesystem;
using platform::EntryKind;

// Primary sort key: plain folders rank 0, disc units 1 and videos 2, so lower ranks come first.
int kind_rank(const DirChild& c) {
  if (c.is_dir) return 0;
  if (c.is_disc_unit) return 1;
  return 2;
}

// dir_child_order, given each child's lower-cased name.
bool child_before(const DirChild& a, std::string_view a_lower, const DirChild& b,
                  std::string_view b_lower) {
  const int ra = kind_rank(a);
  const int rb = kind_rank(b);
  if (ra != rb) return ra < rb;
  // Names compare byte by byte once lower-cased, so "Alpha" and "alpha" tie, and stable_sort then
  // keeps their listing order.
  return a_lower < b_lower;
}

// The components of a relative path given by the page, split on both separators; "." and empty
// ones dropped. Nothing when one of them is "..".
std::optional<std::vector<std::string_view>> split_relative(std::string_view relative) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The test uses "<=" so the part after the last separator is still visited. "a/./b\c" gives
  // {"a","b","c"}, "" gives an empty list (the root itself), and "a/../b" gives nothing.
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// Builds the folder text for the out-of-range message. That is the root, then "/" unless the root
// already ends in one, then the raw relative path.
std::string folder_text(std::string_view root_path, std::string_view relative) {
  std::string text(root_path);
  if (!relative.empty()) {
    if (text.empty() || text.back() != '/') text.push_back('/');
    text += relative;
  }
  return common::to_valid_utf8(text);
}

}  // namespace

void DirChild::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("name", name);
  out.field("relativePath", relative_path);
  out.field("isDir", is_dir);
  out.field("isDiscUnit", is_disc_unit);
  out.field("isVideo", is_video);
  out.field("excluded", excluded);
  out.end_object();
}

bool dir_child_order(const DirChild& a, const DirChild& b) {
  return child_before(a, common::to_lower(a.name), b, common::to_lower(b.name));
}

common::Result<std::vector<DirChild>> list_dir_entries(
    std::string_view root_path, std::string_view relative_path,
    std::span<const db::ScanExclusion> exclusions, const platform::FileSystem& fs) {
  const auto parts = split_relative(relative_path);
  if (!parts) return common::fail("路径越界（不在库根下）：" + folder_text(root_path, relative_path));
  fs::path folder(root_path);
  std::string folder_relative;
  for (std::string_view part : *parts) {
    folder /= fs::path(part);
    // The folder's stored relative path, built from the same parts; each child's relative_path is
    // built on top of it.
    folder_relative = common::join_stored(folder_relative, part);
  }

  auto listing = fs.list_dir(folder, true, {});
  if (!listing) {
    return common::fail("读取目录失败（盘是否离线？）：" + common::to_valid_utf8(folder.native()),
                        common::Error(platform::system_error_text(listing.error())));
  }

  // The views point into `exclusions`, which outlives this set because it is a parameter.
  std::unordered_set<std::string_view> excluded;
  for (const auto& e : exclusions) excluded.insert(e.relative_path);

  // The lower-cased names are worked out once per child, not once per comparison.
  struct Keyed {
    DirChild child;
    std::string key;  // the lower-cased name
  };
  std::vector<Keyed> out;
  for (const platform::DirEntry& e : listing->entries) {
    // Links and entries of unknown type are dropped here, so a link to a folder never appears in
    // the tree.
    if (e.kind == EntryKind::Unknown || e.kind == EntryKind::Symlink) continue;
    if (!common::is_storable_name(e.name)) continue;
    DirChild child;
    if (e.kind == EntryKind::Directory) {
      if (is_disc_structure_name(e.name)) continue;
      const fs::path path = folder / e.name;
      auto sub = fs.list_dir(path, false, {});
      // A subfolder that cannot be listed still appears, as a plain folder rather than a disc
      // unit.
      const bool unit = sub && find_disc_structure(fs, path, *sub).has_value();
      child.is_disc_unit = unit;
      child.is_dir = !unit;
    } else {
      // As in the walk, only a regular file can be a video: a FIFO or socket named x.mkv is not.
      if (e.kind != EntryKind::Regular || !is_video_file(fs::path(e.name))) continue;
      child.is_video = true;
    }
    child.name = common::to_valid_utf8(e.name);
    child.relative_path = common::join_stored(folder_relative, child.name);
    // Only an exact match of the stored path marks the child; an exclusion of a parent folder does
    // not mark it.
    child.excluded = excluded.contains(child.relative_path);
    std::string key = common::to_lower(child.name);
    out.push_back(Keyed{std::move(child), std::move(key)});
  }

  std::stable_sort(out.begin(), out.end(), [](const Keyed& a, const Keyed& b) {
    return child_before(a.child, a.key, b.child, b.key);
  });
  std::vector<DirChild> children;
  children.reserve(out.size());
  for (auto& k : out) children.push_back(std::move(k.child));
  return children;
}

}  // namespace corvana::scan

/*
 * Finds Blu-ray or DVD structure folders inside a folder and picks the path that stands for the
 * disc unit. find_disc_structure searches a listing the caller already has, trying BDMV before
 * VIDEO_TS in any ASCII case. A link or unknown-type entry counts when it leads to a folder.
 * disc_unit_of lists the structure folder for its main file, and detect_disc_unit runs listing,
 * search and disc_unit_of in turn.
 */
#include "common/ascii.hpp"
#include "scan/disc_unit.hpp"

namespace corvana::scan {

namespace {

namespace fs = std::filesystem;
using platform::EntryKind;
using common::ascii_iequals;


// A folder, or a link (or an entry of unknown type) that leads to one.
bool leads_to_dir(const platform::FileSystem& fs, const fs::path& path,
                  const platform::DirEntry& e) {
  if (e.kind == EntryKind::Directory) return true;
  if (e.kind != EntryKind::Symlink && e.kind != EntryKind::Unknown) return false;
  // Only links and unknown entries cost an extra lookup; plain folders are answered from the
  // listing.
  return platform::is_existing_dir(fs, path);
}

std::optional<fs::path> find_dir(const platform::FileSystem& fs, const fs::path& folder,
                                 const platform::DirListing& listing, std::string_view name) {
  for (const auto& e : listing.entries) {
    // When several entries match, such as "BDMV" and "bdmv" on a case-sensitive disk, the first in
    // listing order that leads to a folder wins. The path keeps its spelling as listed.
    if (!ascii_iequals(e.name, name)) continue;
    fs::path path = folder / e.name;
    if (leads_to_dir(fs, path, e)) return path;
  }
  return std::nullopt;
}

}  // namespace

bool is_disc_structure_name(std::string_view name) {
  return ascii_iequals(name, "BDMV") || ascii_iequals(name, "VIDEO_TS");
}

std::optional<DiscStructure> find_disc_structure(const platform::FileSystem& fs,
                                                 const fs::path& folder,
                                                 const platform::DirListing& listing) {
  // BDMV is tried first, so a folder holding both structures counts as Blu-ray.
  if (auto dir = find_dir(fs, folder, listing, "BDMV")) {
    return DiscStructure{model::DiscKind::Bdmv, std::move(*dir)};
  }
  if (auto dir = find_dir(fs, folder, listing, "VIDEO_TS")) {
    return DiscStructure{model::DiscKind::Dvd, std::move(*dir)};
  }
  return std::nullopt;
}

DiscUnit disc_unit_of(const platform::FileSystem& fs, const DiscStructure& structure) {
  const std::string_view main_name =
      structure.kind == model::DiscKind::Bdmv ? "index.bdmv" : "VIDEO_TS.IFO";
  if (auto listing = fs.list_dir(structure.dir, true, {})) {
    for (const auto& e : listing->entries) {
      if (!ascii_iequals(e.name, main_name)) continue;
      fs::path path = structure.dir / e.name;
      auto meta = fs.stat(path, true);
      // A matching name that is not a regular file, or whose stat fails, is skipped and the search
      // goes on.
      if (meta && meta->kind == EntryKind::Regular) {
        return DiscUnit{structure.kind, std::move(path), std::move(meta)};
      }
    }
  }
  // This is the fallback when the folder cannot be listed or has no usable main file; main_meta
  // then holds the folder's own stat, which may be an error.
  return DiscUnit{structure.kind, structure.dir, fs.stat(structure.dir, true)};
}

std::optional<DiscUnit> detect_disc_unit(const platform::FileSystem& fs, const fs::path& folder) {
  auto listing = fs.list_dir(folder, true, {});
  if (!listing) return std::nullopt;
  auto structure = find_disc_structure(fs, folder, *listing);
  if (!structure) return std::nullopt;
  return disc_unit_of(fs, *structure);
}

}  // namespace corvana::scan

// Disc units: folders that hold a Blu-ray (BDMV) or DVD (VIDEO_TS) folder structure.
//
// A folder is a unit when its listing holds a folder named BDMV or VIDEO_TS in any ASCII case (a
// link counts when it leads to a folder); BDMV wins when both are there. The unit's main path,
// whose size and time stand for the whole unit, is BDMV/index.bdmv or VIDEO_TS/VIDEO_TS.IFO (found
// in one listing of the structure folder, again in any ASCII case) when that is a regular file,
// else the structure folder itself. The walk, which has the folder's listing already, calls
// find_disc_structure and then disc_unit_of; the folder tree only needs find_disc_structure;
// detect_disc_unit does all of it from a bare folder path.
//
// The structure folders themselves are never entered by the walk nor shown in the tree
// (is_disc_structure_name).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "model/scan_candidate.hpp"
#include "platform/file_system.hpp"

namespace corvana::scan {

// A disc structure found inside a folder.
struct DiscStructure {
  model::DiscKind kind = model::DiscKind::Bdmv;  // Bdmv or Dvd
  std::filesystem::path dir;                      // the BDMV or VIDEO_TS folder, as listed
};

// A disc unit with what stands for it on disk.
struct DiscUnit {
  model::DiscKind kind = model::DiscKind::Bdmv;      // Bdmv or Dvd
  std::filesystem::path main_path;                    // index.bdmv, VIDEO_TS.IFO or the folder
  platform::SysResult<platform::FileStat> main_meta;  // the main path's metadata (links followed)
};

// "BDMV" or "VIDEO_TS" in any ASCII case: a folder so named is never walked.
bool is_disc_structure_name(std::string_view name);

// The disc structure among the entries of `folder`'s listing, if any.
std::optional<DiscStructure> find_disc_structure(const platform::FileSystem& fs,
                                                 const std::filesystem::path& folder,
                                                 const platform::DirListing& listing);

// The unit of a structure: its main path and that path's metadata.
DiscUnit disc_unit_of(const platform::FileSystem& fs, const DiscStructure& structure);

// Lists `folder` and answers its unit, if any; a folder that cannot be listed is no unit.
std::optional<DiscUnit> detect_disc_unit(const platform::FileSystem& fs,
                                         const std::filesystem::path& folder);

}  // namespace corvana::scan

// The name rules of the library walk: which files are videos, disc stream fragments or extras,
// how a file name splits into stem and extension, and which folder names the matcher is given.
//
// The walk asks, for each file it meets, is_video_file(), then is_extra() and is_disc_fragment();
// a file that is a video and neither of the others becomes a candidate whose file_name_text(),
// stem_text() and is_iso_image() fill its record. The scan later hands parent_folder_names() of
// the candidate's stored relative path to the matcher. All of it is pure work on names: nothing
// here touches the disk. The walk itself, which meets one name at a time, splits it with
// split_file_name and asks the parts of is_extra on their own: is_extra_folder_name once per
// folder, is_extra_stem once per video file.
//
// Extensions, "iso" and the like fold ASCII letters only; the extras tests lower-case with the
// full Unicode mapping. A name that is not valid UTF-8 never counts as a video, fragment or extra.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matcher/folder_names.hpp"

namespace corvana::scan {

// A file name split at its last dot; views into the name.
struct NameSplit {
  std::string_view stem;                     // the name without its last extension
  std::optional<std::string_view> extension; // after the last dot; none for "name" and ".name"
};

// `name` (one component) split as file_extension and stem_text split it.
NameSplit split_file_name(std::string_view name);

// The part of the last component after its last dot ("mkv" for "a.b.mkv"); nothing when the name
// has no dot or only a leading one (".mkv" is all stem). "a." has the empty extension.
std::optional<std::string> file_extension(const std::filesystem::path& path);

// The last component as text, "" when it is not valid UTF-8 (ScanCandidate::file_name).
std::string file_name_text(const std::filesystem::path& path);

// The last component without its last extension, "" when it is not valid UTF-8
// (ScanCandidate::stem).
std::string stem_text(const std::filesystem::path& path);

// file_extension with ASCII letters lower-cased; nothing when it is missing or not valid UTF-8
// ("" for "a.").
std::optional<std::string> lower_extension(const std::filesystem::path& path);

// A video file by its extension: mkv, mp4, iso, m2ts, … in any ASCII case.
bool is_video_file(const std::filesystem::path& path);

// A disc image by its extension ("iso" in any ASCII case).
bool is_iso_image(const std::filesystem::path& path);

// A stream or playlist file of a disc structure found loose: an all-digit stem with the extension
// m2ts, mpls, vob or evo (00001.m2ts, 1.vob).
bool is_disc_fragment(const std::filesystem::path& path);

// A trailer, sample, featurette or other extra: by the names of the folders between `root` and
// the file, or by the file's stem.
bool is_extra(const std::filesystem::path& file, const std::filesystem::path& root);

// is_extra's test of one folder name: a name that makes every file below it an extra.
bool is_extra_folder_name(std::string_view name);

// is_extra's test of a file's stem; false for an empty stem or one that is not valid UTF-8.
bool is_extra_stem(std::string_view stem);

// The folder names the matcher is given for a candidate (they belong to the matcher, which the
// catalogue's re-split of episodes uses too).
using matcher::parent_folder_names;

}  // namespace corvana::scan

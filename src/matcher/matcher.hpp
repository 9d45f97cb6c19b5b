// The filename matcher: title, year, season and episode guessed from release-style names.
//
// match_file_name() is what the scan calls for a file: it runs parse_release_name() on the stem
// and, where the stem lacks a title or a year, consults the enclosing folders through
// season_from_dir_name() and parse_release_name(). parse_release_name() lower-cases the name,
// looks for an episode (fallback_episode_number() last), then a year, cuts the title before the
// earliest of them or of a release tag, and cleans it. Everything here is pure text work over the
// compiled patterns of matcher/patterns.hpp: no I/O, no failures, safe on any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/parsed_name.hpp"

namespace corvana::matcher {

// An episode found in a lower-cased name, with the bytes it covers (where the title ends).
struct EpisodeHit {
  std::uint32_t season = 0;   // season number
  std::uint32_t episode = 0;  // episode number
  std::size_t start = 0;      // first byte of the hit in the lower-cased name
  std::size_t end = 0;        // one past its last byte
  friend bool operator==(const EpisodeHit&, const EpisodeHit&) = default;
};

// Title, year and episode of one name (a stem, a folder name or a title typed by the user).
model::ParsedName parse_release_name(std::string_view name);

// The season a season folder stands for ("Season 2", "S02", "第2季" → 2; "Specials" → 0), or
// nothing when the name is not a season folder. Case is ignored; the name is not lower-cased.
std::optional<std::uint32_t> season_from_dir_name(std::string_view dir_name);

// The last-resort episode search over an already lower-cased name: a zero-padded number such as
// the 07 of "show 07", after bracket blocks and technical tokens are masked out. Text that is not
// valid UTF-8 is repaired first, and the offsets then refer to the repaired text.
std::optional<EpisodeHit> fallback_episode_number(std::string_view lowered);

// The name of a video file: `stem` parsed, completed from `parent_dirs` (folder names, nearest
// first) when the stem has no title or no year.
model::ParsedName match_file_name(std::string_view stem, std::span<const std::string> parent_dirs);

}  // namespace corvana::matcher

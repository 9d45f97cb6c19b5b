// What the filename matcher reads from one file or folder name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace corvana::model {

// Season and episode numbers of an episodic name.
struct EpisodeNumber {
  std::uint32_t season = 0;   // season number (0 for specials)
  std::uint32_t episode = 0;  // episode number within the season
  friend bool operator==(const EpisodeNumber&, const EpisodeNumber&) = default;
};

struct ParsedName {
  std::string title;                     // cleaned title in lower case; may be empty
  std::optional<std::int32_t> year;      // a year 1900 to 2099 found in the name
  std::optional<EpisodeNumber> episode;  // present when the name is taken for a series episode
  friend bool operator==(const ParsedName&, const ParsedName&) = default;
};

}  // namespace corvana::model

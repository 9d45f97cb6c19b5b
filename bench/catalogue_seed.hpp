// A catalogue of realistic shape written straight into an open library.db, for the benchmarks
// and the web-view benchmark's generator.
//
// seed_catalogue runs inside one transaction the caller holds: one library root, the people,
// then the works in id order (four in five films, the rest series of two seasons with seven
// episodes each), each with 13 credits (1 director, 2 writers, 10 cast) and its files: one
// 1080p file per film (one film in forty has it missing), a 2160p copy for every other film, and
// one file per episode. Four works in five are matched (a TMDB id, a poster path
// "posters/{n}.jpg" and countries); one in fifty has no year.
#pragma once

#include <cstdint>
#include <string>

#include "common/error.hpp"
#include "db/mod.hpp"

namespace corvana::bench {

inline constexpr std::int64_t kSeasonsPerSeries = 2;
inline constexpr std::int64_t kEpisodesPerSeason = 7;
inline constexpr std::int64_t kCreditsPerWork = 13;
// Every seeded file has this size and modification time, so a tree of files made to match is
// unchanged to a scan.
inline constexpr std::int64_t kSeededFileSize = 4'000'000'000;
inline constexpr std::int64_t kSeededFileMtime = 1'700'000'000;

struct SeedShape {
  std::int64_t works = 50'000;       // films and series together
  std::int64_t people = 300'000;     // credits pick among them
  std::string root_uuid = "r";       // the root's UUID (its marker's text)
  std::string root_path = "/m";      // the root's absolute folder
};

struct SeededCatalogue {
  std::int64_t root = 0;          // the root's id
  std::int64_t films = 0;         // works 1..films are films
  std::int64_t series = 0;        // the rest are series
  std::int64_t first_series = 0;  // id of the first series; the others follow it
};

// Fills the catalogue; `tx` is a transaction on a catalogue made by db::open_database.
common::Result<SeededCatalogue> seed_catalogue(db::Transaction& tx, const SeedShape& shape);

}  // namespace corvana::bench

// The library the scan benchmarks walk: series folders of episodes named as the matcher reads
// them, each file a tiny MP4 header the built-in reader probes, and a catalogue that knows the
// folder as a registered root.
//
// write_library_tree lays out `shows` folders "Show NNNN (year)/Season 1" of 100 episodes each;
// the first episode of a show makes its work and the other 99 bind to it by their folder.
// open_catalogue creates a catalogue and registers the tree as its root, as a user does: the
// root's marker file is written into the tree.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "common/error.hpp"
#include "db/library_roots.hpp"
#include "db/mod.hpp"
#include "scan/library_root_disk.hpp"
#include "scan/probe_builders.hpp"

namespace corvana::bench {

inline constexpr int kEpisodesPerShow = 100;

// Writes the tree; answers false when a file could not be written.
inline bool write_library_tree(const std::filesystem::path& tree, int shows) {
  namespace t = corvana::testing;
  // 40 minutes of 1080p video and one audio track: enough for a probe to find a quality.
  const std::string header = t::mp4_file(t::moov(
      1000, 2'400'000,
      {t::Mp4TrackLayout{.id = 1,
                         .handler = "vide",
                         .entries = {t::visual_entry("avc1", 1920, 1080)},
                         .width = 1920,
                         .height = 1080,
                         .duration = 2'400'000,
                         .language = "und",
                         .stsz = {}},
       t::Mp4TrackLayout{.id = 2,
                         .handler = "soun",
                         .entries = {t::mp4a_entry(2)},
                         .duration = 2'400'000,
                         .language = "eng",
                         .stsz = {}}}));
  for (int show = 1; show <= shows; ++show) {
    const std::string name = fmt::format("Show {:04} ({})", show, 1950 + show % 70);
    const std::filesystem::path season = tree / name / "Season 1";
    std::filesystem::create_directories(season);
    for (int e = 1; e <= kEpisodesPerShow; ++e) {
      const std::filesystem::path file = season / fmt::format("Show {:04} S01E{:03}.mp4", show, e);
      std::FILE* f = std::fopen(file.c_str(), "wb");
      if (f == nullptr) return false;
      const bool written = std::fwrite(header.data(), 1, header.size(), f) == header.size();
      if (std::fclose(f) != 0 || !written) return false;
    }
  }
  // A user's library was written long before it is scanned: let the disk take the new files now,
  // so writing them back does not run during the measurement.
  const int dir = ::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool synced = ::syncfs(dir) == 0;
  ::close(dir);
  return synced;
}

// Creates the catalogue `db_path` with `tree` registered as a root; answers the root's record.
inline common::Result<db::LibraryRoot> open_catalogue(const std::filesystem::path& db_path,
                                                      const std::filesystem::path& tree,
                                                      db::DbHandle& db) {
  CORVANA_TRY_ASSIGN(db, db::open_database(db_path));
  return scan::register_library_root(*db, tree.string(), std::nullopt);
}

}  // namespace corvana::bench

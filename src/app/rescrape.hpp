// The re-scrape of unmatched works: one pass over every work without a match that is not
// confirmed, looked up again by the current name of one of its files.
//
// The pass reads its list once (list_rescrape_targets), then for each target in turn: parses the
// name of the work's first active file with the filename matcher (a blank title skips the target
// without a trace), writes that name and year back as the work's local name, sends "started",
// looks it up (once more without the year when a dated name is not found), and stores a match
// with its images in one transaction: on the work itself, or by merging the work into the work
// that already holds the entry. The list is minutes old by then, so that transaction first checks
// that the work is still unmatched and unconfirmed; one the user took over meanwhile (or
// removed) is left as the user left it and counted as skipped, without an event. The list, the
// name written back and that check ask the same of a work, so a work is either looked up and
// stored or not touched at all; a file bound by hand keeps its binding and its flag either way.
// Three failed lookups in a row stop the pass; a not-found resets the count, a skipped target does
// not. Every failure after the list read is counted and reported, never answered as the command's
// error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/error.hpp"
#include "common/event_sink.hpp"
#include "common/json.hpp"
#include "db/mod.hpp"
#include "scraper/tmdb_client.hpp"

namespace corvana::app {

struct RescrapeSummary {
  std::uint64_t total = 0;      // targets listed at the start, those never reached included
  std::uint64_t matched = 0;    // targets that took the found work themselves
  std::uint64_t merged = 0;     // targets merged into the work that already held the found work
  std::uint64_t not_found = 0;  // targets for which nothing was found
  std::uint64_t failed = 0;     // lookups that ended in an error
  std::uint64_t skipped = 0;    // blank parsed titles, matches that could not be stored, and
                                // matches for works the user took over during the pass
  bool aborted = false;         // stopped after three failed lookups in a row

  // {"total","matched","merged","notFound","failed","skipped","aborted"}
  void write_json(common::JsonWriter& out) const;
  friend bool operator==(const RescrapeSummary&, const RescrapeSummary&) = default;
};

std::string serialize_rescrape_summary(const RescrapeSummary& summary);

// The pass. Fails only when the target list cannot be read.
common::Result<RescrapeSummary> rescrape_unmatched_task(const scraper::TmdbClient& client,
                                                        common::EventSink& events,
                                                        const std::filesystem::path& data_dir,
                                                        db::Db& db);

}  // namespace corvana::app

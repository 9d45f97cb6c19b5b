// The online lookup of a new work during a library scan, and the breaker that stops lookups once
// the metadata service keeps failing.
//
// For each new file that no known work claims, the scan asks eligible_for_lookup; when the file is
// eligible, a client is configured and the scan's LookupBreaker has not tripped, it calls
// look_up_new_work, which sends "scrape://progress" (started, then matched, notFound or failed),
// writes the failure lines to standard error, feeds the breaker, and for a match downloads the
// poster and the people's photos into the image folder before answering the record to store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/event_sink.hpp"
#include "model/media_probe.hpp"
#include "model/parsed_name.hpp"
#include "model/tmdb.hpp"
#include "scraper/tmdb_client.hpp"

namespace corvana::scan {

// A probe at least this long (five minutes) makes a file without year or episode worth a lookup.
inline constexpr std::int64_t kLookupMinDurationMs = 300'000;

// Failed lookups in a row after which a scan stops looking anything up.
inline constexpr std::uint32_t kLookupFailuresToTrip = 3;

// Counts failed lookups in a row; trips for the rest of the scan at kLookupFailuresToTrip.
class LookupBreaker {
 public:
  bool tripped() const { return tripped_; }
  std::uint32_t consecutive_failures() const { return consecutive_failures_; }

  // A lookup answered (found or not found): the count starts again.
  void on_answer() { consecutive_failures_ = 0; }
  // A lookup failed; answers true when this failure trips the breaker.
  bool on_failure();

 private:
  std::uint32_t consecutive_failures_ = 0;  // failed lookups since the last answer
  bool tripped_ = false;                    // no more lookups in this scan
};

// A year or an episode in the name, or a probe of at least kLookupMinDurationMs.
bool eligible_for_lookup(const model::ParsedName& parsed, const model::MediaProbe* probe);

// Looks `parsed` up for the new file at `relative_path` (named in the failure line). Answers the
// record with its local image paths when a work was found, nothing when none was found or the
// lookup failed. Never fails the scan.
std::optional<model::TmdbMetadata> look_up_new_work(const scraper::TmdbClient& client,
                                                    const model::ParsedName& parsed,
                                                    std::string_view relative_path,
                                                    const std::filesystem::path& image_root,
                                                    LookupBreaker& breaker,
                                                    common::EventSink& events);

}  // namespace corvana::scan

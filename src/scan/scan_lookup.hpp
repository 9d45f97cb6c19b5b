// The online lookup of a new work during a library scan, the breaker that stops lookups once
// the metadata service keeps failing, and the answers a scan keeps so that it asks each question
// once.
//
// For each new file that no known work claims, the scan asks eligible_for_lookup; when the file is
// eligible, a client is configured and the scan's LookupBreaker has not tripped, it calls
// look_up_new_work, which sends "scrape://progress" (started, then matched, notFound or failed),
// writes the failure lines to standard error, feeds the breaker, and for a match downloads the
// poster and the people's photos into the image folder before answering the record to store.
// A question the scan's LookupAnswers already holds an answer to is answered from there: the same
// events and the same record, without a request or a download; the breaker is left as it is,
// since only the service's own answer ends a run of failures.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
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

  // The service answered a lookup (found or not found): the count starts again.
  void on_answer() { consecutive_failures_ = 0; }
  // A lookup failed; answers true when this failure trips the breaker.
  bool on_failure();

 private:
  std::uint32_t consecutive_failures_ = 0;  // failed lookups since the last answer
  bool tripped_ = false;                    // no more lookups in this scan
};

// The answers (found or not found) of one scan's lookups, each under what its lookup asked: the
// parsed title as it stands, the year, and whether the name is an episode's (a series search), all
// that the lookup reads of a name. Several files ask the same when no known work claims them: the
// episodes of a later season folder of a series stored under its translated title, or a copy of a
// film whose year is one off the year the service gave. A failure is not kept: the next file that
// asks asks the service again. One scan's answers live as long as the scan; a found record holds
// its credits, so only the newest kLookupAnswersKept are kept (the files that ask again sit close
// together in the walk: the same series folder, the same film's folder).
inline constexpr std::size_t kLookupAnswersKept = 1024;

class LookupAnswers {
 public:
  // The answer kept for what `parsed` asks, or null when the scan has not had it answered.
  const std::optional<model::TmdbMetadata>* find(const model::ParsedName& parsed) const;
  // Keeps `answer` (with its local image paths) for what `parsed` asks; answers the kept copy.
  const std::optional<model::TmdbMetadata>& keep(const model::ParsedName& parsed,
                                                 std::optional<model::TmdbMetadata> answer);

 private:
  struct Question {
    std::string title;                 // the parsed title, untrimmed: the search text as sent
    std::optional<std::int32_t> year;  // the parsed year
    bool episodic = false;             // a series search, else a film search
    friend auto operator<=>(const Question&, const Question&) = default;
  };
  static Question question_of(const model::ParsedName& parsed);

  using Answers = std::map<Question, std::optional<model::TmdbMetadata>>;
  Answers answers_;                      // nothing: not found
  std::deque<Answers::iterator> order_;  // the kept answers, oldest first
};

// A year or an episode in the name, or a probe of at least kLookupMinDurationMs.
bool eligible_for_lookup(const model::ParsedName& parsed, const model::MediaProbe* probe);

// Looks `parsed` up for the new file at `relative_path` (named in the failure line), or takes the
// answer `answers` kept for the same question earlier in the scan. Answers the record with its
// local image paths when a work was found, nothing when none was found or the lookup failed.
// Never fails the scan.
std::optional<model::TmdbMetadata> look_up_new_work(const scraper::TmdbClient& client,
                                                    const model::ParsedName& parsed,
                                                    std::string_view relative_path,
                                                    const std::filesystem::path& image_root,
                                                    LookupBreaker& breaker, LookupAnswers& answers,
                                                    common::EventSink& events);

}  // namespace corvana::scan

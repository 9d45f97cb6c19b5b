// Works offered to the user when a match is corrected by hand.
//
// search_candidates() runs the film search, then the series search (adult titles always
// included, whatever the settings say), orders the combined hits by their distance to the given
// year (hits without a year last) and then by popularity, and offers the first 20.
// lookup_candidates() reads a TMDB id, or a web address holding "/movie/{id}" or "/tv/{id}", and
// offers the film and/or the series of that id that the service knows. Both pass request errors
// on unchanged and answer no partial list; a 404 only means "no such kind".
// serialize_tmdb_candidate() writes the record the page reads.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"
#include "scraper/tmdb_client.hpp"
#include "scraper/tmdb_records.hpp"

namespace corvana::scraper {

struct TmdbCandidate {
  std::int64_t tmdb_id = 0;                   // the work's id
  std::string media_type;                     // "movie" or "tv"
  std::string title;                          // trimmed; "TMDB #{id}" when there is none
  std::optional<std::string> original_title;  // trimmed, absent when blank
  std::optional<std::int32_t> year;           // of the release or first air date
  std::optional<std::string> overview;        // trimmed, absent when blank
  friend bool operator==(const TmdbCandidate&, const TmdbCandidate&) = default;
};

common::Result<std::vector<TmdbCandidate>> search_candidates(const TmdbClient& client,
                                                             std::string_view query,
                                                             std::optional<std::int32_t> year);

common::Result<std::vector<TmdbCandidate>> lookup_candidates(const TmdbClient& client,
                                                             std::string_view input);

TmdbCandidate candidate_from_hit(const SearchHit& hit);

// The order of two hits: nearer the year first (in 64 bits; a hit without a year is always
// last), then the more popular; `less` when a comes first.
std::weak_ordering compare_candidates(std::optional<std::int32_t> year, const SearchHit& a,
                                      const SearchHit& b);

// The run of ASCII digits at the start of `text`.
std::string_view leading_digits(std::string_view text);

// {"tmdbId", "mediaType", "title", "originalTitle", "year", "overview"}, absent values as null.
void serialize_tmdb_candidate(common::JsonWriter& w, const TmdbCandidate& candidate);

}  // namespace corvana::scraper

// The automatic lookup of one work from a name parsed off a file or folder.
//
// scrape_best_match() searches films (or series, for an episodic name) with the parsed title and
// year, lets pick_best_hit() choose one hit by a fixed score, and fetches that hit's metadata with
// its credits and English names (fetch_tmdb_metadata). No one is asked: one hit wins or the work is
// not found. Request errors pass out unchanged; a 404 on the search or the detail is "not found".
//
// The score: with a parsed year Y, only hits dated Y-1 to Y+1 are eligible, scored by title
// similarity + 0.5 when the year is exactly Y; without a year, hits with a similarity of at least
// 0.34 are eligible, scored by similarity. Either way min(popularity, 1000) / 1,000,000 is added,
// and on equal scores the earlier hit stays. Similarity is the Jaccard index of the word sets of
// the query and of the hit's title (or name), or of its original title (or original name),
// whichever is higher; a word is a run of Unicode letters and digits after full lower-casing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/error.hpp"
#include "model/parsed_name.hpp"
#include "model/tmdb.hpp"
#include "scraper/tmdb_client.hpp"
#include "scraper/tmdb_records.hpp"

namespace corvana::scraper {

using WordSet = std::unordered_set<std::string>;

// Matched: the metadata; not found: nothing; or the error of the request that failed.
common::Result<std::optional<model::TmdbMetadata>> scrape_best_match(
    const TmdbClient& client, const model::ParsedName& parsed);

// The chosen hit, or nothing when no hit is eligible.
const SearchHit* pick_best_hit(std::span<const SearchHit> hits, std::string_view query,
                               std::optional<std::int32_t> year);

double title_similarity(std::string_view query, const SearchHit& hit);

double jaccard(const WordSet& a, const WordSet& b);

WordSet word_set(std::string_view text);

}  // namespace corvana::scraper

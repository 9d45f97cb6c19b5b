/*
 * Scores search hits against a parsed title and year, then fetches the winning hit's metadata.
 * word_set splits text into lower-cased alphanumeric words, and jaccard compares two such sets.
 * similarity takes the better match of a hit's title or its original title. pick_best_hit splits
 * the query once and scores every hit against it. scrape_best_match sends the search request and
 * hands the winner's id to fetch_tmdb_metadata.
 */
#include "scraper/best_match.hpp"

#include <algorithm>
#include <cstdlib>

#include "common/unicode.hpp"
#include "common/utf8.hpp"
#include "scraper/metadata_mapping.hpp"
#include "scraper/tmdb_request.hpp"
#include "scraper/tmdb_text.hpp"

namespace corvana::scraper {

namespace {

constexpr double kYearBonus = 0.5;
constexpr double kSimilarityFloor = 0.34;
constexpr double kPopularityCap = 1000.0;
constexpr double kPopularityScale = 1000000.0;

// The first present text wins even when it is blank, so a blank title hides the name and yields an
// empty set, which scores 0.
WordSet word_set_of(const std::optional<std::string>& first, const std::optional<std::string>& second) {
  if (first) return word_set(*first);
  if (second) return word_set(*second);
  return {};
}

// title_similarity with the query's words already split.
double similarity(const WordSet& query_words, const SearchHit& hit) {
  // An empty query scores 0 against every hit, so without a year no hit reaches the similarity
  // floor.
  if (query_words.empty()) return 0.0;
  const WordSet t = word_set_of(hit.title, hit.name);
  const WordSet o = word_set_of(hit.original_title, hit.original_name);
  return std::max(jaccard(query_words, t), jaccard(query_words, o));
}

}  // namespace

WordSet word_set(std::string_view text) {
  const std::string lower = common::to_lower(text);
  WordSet words;
  std::string word;
  std::size_t pos = 0;
  while (pos < lower.size()) {
    const std::size_t start = pos;
    // decode_utf8 moves pos past one code point, and the bytes from start to pos are appended
    // whole, so a multibyte letter stays intact inside its word.
    const char32_t c = common::decode_utf8(lower, pos);
    if (common::is_alphanumeric(c)) {
      word.append(lower, start, pos - start);
    } else if (!word.empty()) {
      words.insert(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.insert(std::move(word));
  return words;
}

double jaccard(const WordSet& a, const WordSet& b) {
  if (a.empty() || b.empty()) return 0.0;
  std::size_t common = 0;
  // On a set, count is 0 or 1, so common is the size of the intersection. Example: {a,b,c} and
  // {b,c,d} give common 2 and either 4, so the result is 0.5.
  for (const auto& w : a) common += b.count(w);
  const std::size_t either = a.size() + b.size() - common;
  return static_cast<double>(common) / static_cast<double>(either);
}

double title_similarity(std::string_view query, const SearchHit& hit) {
  return similarity(word_set(query), hit);
}

const SearchHit* pick_best_hit(std::span<const SearchHit> hits, std::string_view query,
                               std::optional<std::int32_t> year) {
  const WordSet query_words = word_set(query);  // once per search, not once per hit
  const SearchHit* best = nullptr;
  double best_score = 0.0;
  for (const SearchHit& hit : hits) {
    // Popularity adds at most 0.001. Example: a popularity of 5000 is capped to 1000 and adds
    // 0.001.
    const double popularity = std::min(hit.popularity, kPopularityCap) / kPopularityScale;
    double score = 0.0;
    if (year) {
      const auto h = hit_year(hit);
      // With a year, a hit without a usable date is never eligible.
      if (!h) continue;
      // In 64 bits: the page and the service may send any 32-bit year.
      const std::int64_t distance =
          std::llabs(static_cast<std::int64_t>(*h) - static_cast<std::int64_t>(*year));
      if (distance > 1) continue;
      // With a year, no similarity floor applies. Example: for year 2010, a hit dated 2010 with
      // similarity 0.4 scores 0.9 plus popularity; one dated 2011 scores 0.4 plus popularity; one
      // dated 2012 is skipped.
      score = (similarity(query_words, hit) + (*h == *year ? kYearBonus : 0.0)) + popularity;
    } else {
      const double s = similarity(query_words, hit);
      if (s < kSimilarityFloor) continue;
      score = s + popularity;
    }
    // The first eligible hit is always taken because best is still null. After that, the strict >
    // keeps the earlier hit when two scores are equal.
    if (!best || score > best_score) {
      best = &hit;
      best_score = score;
    }
  }
  return best;
}

common::Result<std::optional<model::TmdbMetadata>> scrape_best_match(
    const TmdbClient& client, const model::ParsedName& parsed) {
  // A blank title is answered as not found without sending any request.
  if (common::trim(parsed.title).empty()) return std::optional<model::TmdbMetadata>();
  const bool episodic = parsed.episode.has_value();

  QueryPairs extra{{"query", parsed.title},
                   {"include_adult", client.include_adult ? "true" : "false"}};
  if (parsed.year) {
    // The year parameter is named differently by the series and film endpoints.
    extra.emplace_back(episodic ? "first_air_date_year" : "year", std::to_string(*parsed.year));
  }
  CORVANA_TRY_ASSIGN(auto answer, tmdb_get_json<SearchResp>(
                                      client, episodic ? "/search/tv" : "/search/movie", extra,
                                      client.language));
  // An empty answer means not found rather than an error.
  if (!answer) return std::optional<model::TmdbMetadata>();

  const SearchHit* best = pick_best_hit(answer->results, parsed.title, parsed.year);
  if (!best) return std::optional<model::TmdbMetadata>();
  return fetch_tmdb_metadata(client, best->id, episodic, parsed.title);
}

}  // namespace corvana::scraper

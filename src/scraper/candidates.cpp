/*
 * Builds the lists of works offered when a match is corrected by hand. search_candidates gathers
 * film and series hits through append_search, which tags each hit with its kind. It then sorts the
 * hits with compare_candidates and converts the first twenty with candidate_from_hit.
 * lookup_candidates reads a bare id, or a "/movie/" or "/tv/" address, through parse_i64 and
 * id_after and fetches the matching detail records. make_candidate normalizes the texts on both
 * paths.
 */
#include "scraper/candidates.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "common/ascii.hpp"
#include "common/unicode.hpp"
#include "scraper/tmdb_request.hpp"
#include "scraper/tmdb_text.hpp"

namespace corvana::scraper {

namespace {

constexpr std::size_t kMaxSearchCandidates = 20;

// A candidate from one work's texts: blanks dropped, and "TMDB #{id}" when there is no title.
TmdbCandidate make_candidate(std::int64_t id, std::string media_type,
                             const std::optional<std::string>& title,
                             const std::optional<std::string>& original_title,
                             std::optional<std::int32_t> year,
                             const std::optional<std::string>& overview) {
  // Example: id 42 with a blank or absent title gives the title "TMDB #42".
  return TmdbCandidate{id,
                       std::move(media_type),
                       non_blank(title).value_or("TMDB #" + std::to_string(id)),
                       non_blank(original_title),
                       year,
                       non_blank(overview)};
}

// A whole text read as a signed 64-bit decimal number: an optional sign, then digits only.
std::optional<std::int64_t> parse_i64(std::string_view text) {
  bool negative = false;
  // Only one leading sign is stripped.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const auto magnitude = common::parse_ascii_digits(text);
  if (!magnitude) return std::nullopt;
  // The range checks work on the unsigned magnitude, so no signed overflow can occur. A negative
  // number may be one larger in magnitude than the positive limit. That one value cannot be
  // negated as an int64, which is why it maps to min() directly.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    if (*magnitude > kMax) return std::nullopt;
    return static_cast<std::int64_t>(*magnitude);
  }
  if (*magnitude > kMax + 1) return std::nullopt;
  return *magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                : -static_cast<std::int64_t>(*magnitude);
}

// The id after the first `marker` in `input`, when digits follow it and read as 1 or more.
std::optional<std::int64_t> id_after(std::string_view input, std::string_view marker) {
  const auto at = input.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  // Only the digits right after the marker count, so "/movie/603-the-matrix" yields 603. An id of
  // 0, or one too large for 64 bits, yields nothing.
  const auto id = parse_i64(leading_digits(input.substr(at + marker.size())));
  if (!id || *id < 1) return std::nullopt;
  return id;
}

common::Status append_search(const TmdbClient& client, std::string_view path,
                             std::string_view year_key, std::string_view query,
                             std::optional<std::int32_t> year, const char* media_type,
                             std::vector<SearchHit>& hits) {
  // Adult titles are always requested here, whatever include_adult says on the client;
  // scrape_best_match follows that setting instead.
  QueryPairs extra{{"query", std::string(query)}, {"include_adult", "true"}};
  if (year) extra.emplace_back(std::string(year_key), std::to_string(*year));
  CORVANA_TRY_ASSIGN(auto answer, tmdb_get_json<SearchResp>(client, path, extra, client.language));
  // A missing answer adds no hits and is not an error, so the other search still runs.
  if (!answer) return {};
  for (auto& hit : answer->results) {
    // The tag overwrites whatever the hit held. Every candidate therefore gets "movie" or "tv"
    // according to the endpoint it came from.
    hit.media_type = media_type;
    hits.push_back(std::move(hit));
  }
  return {};
}

}  // namespace

std::string_view leading_digits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && common::is_ascii_digit(text[n])) ++n;
  return text.substr(0, n);
}

std::weak_ordering compare_candidates(std::optional<std::int32_t> year, const SearchHit& a,
                                      const SearchHit& b) {
  if (year) {
    // Hits without a year get the largest distance and sort last. Subtracting in 64 bits cannot
    // overflow for any two 32-bit years. Example: for year 2000, hits from 1999 and 2003 have
    // distances 1 and 3, so 1999 comes first.
    const auto distance = [&year](const SearchHit& hit) -> std::int64_t {
      const auto y = hit_year(hit);
      if (!y) return std::numeric_limits<std::int64_t>::max();
      return std::llabs(static_cast<std::int64_t>(*year) - static_cast<std::int64_t>(*y));
    };
    const std::int64_t da = distance(a);
    const std::int64_t db = distance(b);
    if (da != db) return da < db ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  // Higher popularity first; equal or incomparable (NaN) popularities count as equal.
  if (a.popularity > b.popularity) return std::weak_ordering::less;
  if (a.popularity < b.popularity) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

TmdbCandidate candidate_from_hit(const SearchHit& hit) {
  // A title that is present, even blank, hides the series' name; so does an original title.
  return make_candidate(hit.id, hit.media_type.value_or(""), hit.title ? hit.title : hit.name,
                        hit.original_title ? hit.original_title : hit.original_name, hit_year(hit),
                        hit.overview);
}

common::Result<std::vector<TmdbCandidate>> search_candidates(const TmdbClient& client,
                                                             std::string_view query,
                                                             std::optional<std::int32_t> year) {
  const std::string_view trimmed = common::trim(query);
  if (trimmed.empty()) return std::vector<TmdbCandidate>{};
  std::vector<SearchHit> hits;
  // The film search runs first, and stable_sort keeps that order among equal keys. On a tie a film
  // therefore precedes a series, and hits of one kind keep the service's order. An error in either
  // search discards every hit.
  CORVANA_TRY(append_search(client, "/search/movie", "year", trimmed, year, "movie", hits));
  CORVANA_TRY(append_search(client, "/search/tv", "first_air_date_year", trimmed, year, "tv", hits));
  std::stable_sort(hits.begin(), hits.end(), [&year](const SearchHit& a, const SearchHit& b) {
    return compare_candidates(year, a, b) == std::weak_ordering::less;
  });
  std::vector<TmdbCandidate> out;
  // At most twenty candidates are kept, taken after sorting.
  for (std::size_t i = 0; i < hits.size() && i < kMaxSearchCandidates; ++i) {
    out.push_back(candidate_from_hit(hits[i]));
  }
  return out;
}

common::Result<std::vector<TmdbCandidate>> lookup_candidates(const TmdbClient& client,
                                                             std::string_view input) {
  const std::string_view trimmed = common::trim(input);
  std::vector<TmdbCandidate> out;
  if (trimmed.empty()) return out;

  std::int64_t id = 0;
  bool movie = false;
  bool tv = false;
  // A bare number is tried as both a film id and a series id. A number below 1 gives an empty list
  // without any request.
  if (const auto number = parse_i64(trimmed)) {
    if (*number < 1) return out;
    id = *number;
    movie = tv = true;
  } else if (const auto movie_id = id_after(trimmed, "/movie/")) {
    id = *movie_id;
    movie = true;
  } else if (const auto tv_id = id_after(trimmed, "/tv/")) {
    id = *tv_id;
    tv = true;
  } else {
    return out;
  }

  // A detail fetch that returns nothing adds no candidate. An error from the series request
  // returns that error and drops the film already found.
  if (movie) {
    CORVANA_TRY_ASSIGN(auto detail, tmdb_get_json<MovieDetail>(client, "/movie/" + std::to_string(id),
                                                               {}, client.language));
    if (detail) {
      out.push_back(make_candidate(detail->id, "movie", detail->title, detail->original_title,
                                   year_of_date(detail->release_date), detail->overview));
    }
  }
  if (tv) {
    CORVANA_TRY_ASSIGN(auto detail, tmdb_get_json<TvDetail>(client, "/tv/" + std::to_string(id), {},
                                                            client.language));
    if (detail) {
      out.push_back(make_candidate(detail->id, "tv", detail->name, detail->original_name,
                                   year_of_date(detail->first_air_date), detail->overview));
    }
  }
  return out;
}

// Fields are written in a fixed order, one object per candidate.
void serialize_tmdb_candidate(common::JsonWriter& w, const TmdbCandidate& c) {
  w.begin_object();
  w.field("tmdbId", c.tmdb_id);
  w.field("mediaType", c.media_type);
  w.field("title", c.title);
  w.field("originalTitle", c.original_title);
  w.field("year", c.year);
  w.field("overview", c.overview);
  w.end_object();
}

}  // namespace corvana::scraper

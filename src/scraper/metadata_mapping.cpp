/*
 * Turns the metadata service's detail answers into the catalogue's TmdbMetadata.
 * fetch_tmdb_metadata requests a movie or series by id with its appended sections, passes the
 * decoded detail to metadata_from_movie or metadata_from_tv, then lets fill_english_names complete
 * the credits on the same client. The two mappers share the helpers here: pick_english_title
 * chooses an English title from the translations, and json_string_list stores genre names and
 * country codes as JSON array text.
 */
#include "scraper/metadata_mapping.hpp"

#include "common/json.hpp"
#include "scraper/credits.hpp"
#include "scraper/tmdb_request.hpp"
#include "scraper/tmdb_text.hpp"

namespace corvana::scraper {

namespace {

std::vector<std::string> genre_names(const std::vector<Genre>& genres) {
  std::vector<std::string> names;
  names.reserve(genres.size());
  for (const auto& g : genres) names.push_back(g.name);
  return names;
}

// A translation's title when present (even blank), else its name.
const std::optional<std::string>& title_or_name(const TranslationData& data) {
  // A present but blank title still wins over the name, so non_blank then rejects this translation
  // instead of falling back to its name.
  return data.title ? data.title : data.name;
}

}  // namespace

// The pointers refer into list, which must outlive the result.
std::vector<const Translation*> english_translations(const std::vector<Translation>& list) {
  std::vector<const Translation*> out;
  for (const auto& t : list) {
    if (t.iso_639_1 && *t.iso_639_1 == "en") out.push_back(&t);
  }
  return out;
}

std::optional<std::string> pick_english_title(const std::optional<Translations>& translations,
                                              const std::optional<std::string>& original_language,
                                              const std::optional<std::string>& original_title) {
  if (original_language && *original_language == "en") {
    if (auto title = non_blank(original_title)) return title;
  }
  if (!translations) return std::nullopt;
  const auto english = english_translations(translations->translations);
  // Region pass: for "US" and then "GB", only the first English translation of that region is
  // tried, and a usable title returns at once. For example, a US entry with a blank title and a GB
  // entry titled "Heat" give "Heat".
  for (const char* region : {"US", "GB"}) {
    for (const Translation* t : english) {
      if (!t->iso_3166_1 || *t->iso_3166_1 != region) continue;
      // Only the first translation of the region counts here; the final pass sees the others.
      if (t->data) {
        if (auto title = non_blank(title_or_name(*t->data))) return title;
      }
      break;
    }
  }
  // The final pass covers every English translation in list order, of any region, including later
  // US or GB entries that the region pass skipped.
  for (const Translation* t : english) {
    if (!t->data) continue;
    if (auto title = non_blank(title_or_name(*t->data))) return title;
  }
  return std::nullopt;
}

std::optional<std::string> json_string_list(const std::vector<std::string>& texts) {
  // An empty list gives nothing rather than "[]", so the field stays absent.
  if (texts.empty()) return std::nullopt;
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out.push_back(',');
    // Each text goes in as a JSON string, so {"Drama","Crime"} gives ["Drama","Crime"].
    common::append_json_string(out, texts[i]);
  }
  out.push_back(']');
  return out;
}

std::optional<std::string> country_codes_json(const std::vector<ProductionCountry>& countries) {
  std::vector<std::string> codes;
  for (const auto& c : countries) {
    if (auto code = non_blank(c.iso_3166_1)) codes.push_back(std::move(*code));
  }
  return json_string_list(codes);
}

model::TmdbMetadata metadata_from_movie(MovieDetail d, std::string_view local_title) {
  model::TmdbMetadata m;
  m.tmdb_id = d.id;
  m.imdb_id = non_blank(d.imdb_id);
  m.media_type = "movie";
  m.title = non_blank(d.title).value_or(std::string(local_title));
  m.original_title = non_blank(d.original_title);
  m.english_title = pick_english_title(d.translations, d.original_language, d.original_title);
  m.normalized_name = std::string(local_title);
  m.year = year_of_date(d.release_date);
  m.overview = non_blank(d.overview);
  // A zero or negative score or runtime is treated as unknown and left absent.
  if (d.vote_average && *d.vote_average > 0.0) m.vote_average = d.vote_average;
  if (d.runtime && *d.runtime > 0) m.runtime = d.runtime;
  m.genres = json_string_list(genre_names(d.genres));
  m.production_countries = country_codes_json(d.production_countries);
  m.remote_poster_path = non_blank(d.poster_path);
  m.credits = collect_credits(std::move(d.credits));
  return m;
}

model::TmdbMetadata metadata_from_tv(TvDetail d, std::string_view local_title) {
  model::TmdbMetadata m;
  m.tmdb_id = d.id;
  // A series' IMDb id comes from the appended external ids, not from the detail itself.
  if (d.external_ids) m.imdb_id = non_blank(d.external_ids->imdb_id);
  m.media_type = "tv";
  m.title = non_blank(d.name).value_or(std::string(local_title));
  m.original_title = non_blank(d.original_name);
  m.english_title = pick_english_title(d.translations, d.original_language, d.original_name);
  m.normalized_name = std::string(local_title);
  m.year = year_of_date(d.first_air_date);
  m.overview = non_blank(d.overview);
  if (d.vote_average && *d.vote_average > 0.0) m.vote_average = d.vote_average;
  // Only the first listed episode run time counts, and only when it is positive.
  if (!d.episode_run_time.empty() && d.episode_run_time.front() > 0) {
    m.runtime = d.episode_run_time.front();
  }
  m.genres = json_string_list(genre_names(d.genres));
  m.production_countries = country_codes_json(d.production_countries);
  m.remote_poster_path = non_blank(d.poster_path);
  m.credits = collect_credits(std::move(d.credits));
  return m;
}

common::Result<std::optional<model::TmdbMetadata>> fetch_tmdb_metadata(const TmdbClient& client,
                                                                       std::int64_t tmdb_id,
                                                                       bool tv,
                                                                       std::string_view local_title) {
  std::optional<model::TmdbMetadata> metadata;
  if (tv) {
    CORVANA_TRY_ASSIGN(auto detail, tmdb_get_json<TvDetail>(
                                        client, "/tv/" + std::to_string(tmdb_id),
                                        {{"append_to_response", "external_ids,translations,credits"}},
                                        client.language));
    // A detail answer of nothing (a work not found) returns an empty optional without mapping;
    // request errors have already returned through CORVANA_TRY_ASSIGN.
    if (!detail) return metadata;
    metadata = metadata_from_tv(std::move(*detail), local_title);
  } else {
    CORVANA_TRY_ASSIGN(auto detail, tmdb_get_json<MovieDetail>(
                                        client, "/movie/" + std::to_string(tmdb_id),
                                        {{"append_to_response", "credits,translations"}},
                                        client.language));
    if (!detail) return metadata;
    metadata = metadata_from_movie(std::move(*detail), local_title);
  }
  // English names are filled in only after mapping, since fill_english_names works on the mapped
  // record.
  fill_english_names(client, *metadata, tv);
  return metadata;
}

}  // namespace corvana::scraper

// The metadata service's answers as the program reads them.
//
// Each record holds only the keys the program uses; every other key of an answer is skipped when
// it is decoded (tmdb_schemas.hpp says how each field is read). A decoded record belongs to the
// caller that asked for the answer, is read by it and then dropped. Field names are the JSON keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvana::scraper {

// The cast and crew of one work.
struct CastMember {
  std::int64_t id = 0;                              // the person's id (required)
  std::optional<std::string> name;                  // name in the request language
  std::optional<std::string> profile_path;          // remote path of the person's photo
  std::optional<std::string> character;             // the role played
  std::optional<std::int64_t> order;                // position in the billing of the cast
  std::optional<std::string> known_for_department;  // such as "Acting"
};

struct CrewMember {
  std::int64_t id = 0;                              // the person's id (required)
  std::optional<std::string> name;                  // name in the request language
  std::optional<std::string> profile_path;          // remote path of the person's photo
  std::optional<std::string> job;                   // such as "Director", "Screenplay"
  std::optional<std::string> known_for_department;  // such as "Directing"
};

struct Credits {
  std::vector<CastMember> cast;  // in the service's order
  std::vector<CrewMember> crew;  // in the service's order
};

// The texts of one work in one language and region.
struct TranslationData {
  std::optional<std::string> title;  // a movie's translated title
  std::optional<std::string> name;   // a series' translated name
};

struct Translation {
  std::optional<std::string> iso_639_1;   // language code, such as "en"
  std::optional<std::string> iso_3166_1;  // region code, such as "US"
  std::optional<TranslationData> data;    // the translated texts
};

struct Translations {
  std::vector<Translation> translations;  // in the service's order
};

// One search hit; movie and series fields are both read from every hit.
struct SearchHit {
  std::int64_t id = 0;                         // the work's id (required)
  std::optional<std::string> title;            // a movie's title in the request language
  std::optional<std::string> original_title;   // a movie's title in its own language
  std::optional<std::string> name;             // a series' name in the request language
  std::optional<std::string> original_name;    // a series' name in its own language
  std::optional<std::string> overview;         // synopsis
  std::optional<std::string> release_date;     // a movie's release date
  std::optional<std::string> first_air_date;   // a series' first air date
  std::optional<std::string> media_type;       // replaced by the candidate search
  double popularity = 0.0;                     // the service's popularity figure
};

struct SearchResp {
  std::vector<SearchHit> results;  // the hits in the service's order
};

struct Genre {
  std::string name;  // the genre's name in the request language (required)
};

struct ProductionCountry {
  std::optional<std::string> iso_3166_1;  // the country's ISO 3166-1 code
};

struct ExternalIds {
  std::optional<std::string> imdb_id;  // a series' IMDb id
};

// The answer of "/movie/{id}".
struct MovieDetail {
  std::int64_t id = 0;                                   // the movie's id (required)
  std::optional<std::string> title;                      // title in the request language
  std::optional<std::string> original_title;             // title in the movie's own language
  std::optional<std::string> overview;                   // synopsis
  std::optional<std::string> release_date;               // release date
  std::optional<double> vote_average;                    // average vote
  std::optional<std::int32_t> runtime;                   // running time in minutes
  std::optional<std::string> imdb_id;                    // IMDb id
  std::optional<std::string> original_language;          // language code of the original
  std::optional<std::string> poster_path;                // remote path of the poster
  std::vector<Genre> genres;                             // in the service's order
  std::vector<ProductionCountry> production_countries;   // in the service's order
  std::optional<Translations> translations;              // when asked for
  std::optional<Credits> credits;                        // when asked for
};

// The answer of "/tv/{id}".
struct TvDetail {
  std::int64_t id = 0;                                   // the series' id (required)
  std::optional<std::string> name;                       // name in the request language
  std::optional<std::string> original_name;              // name in the series' own language
  std::optional<std::string> original_language;          // language code of the original
  std::optional<std::string> overview;                   // synopsis
  std::optional<std::string> first_air_date;             // first air date
  std::optional<double> vote_average;                    // average vote
  std::optional<std::string> poster_path;                // remote path of the poster
  std::vector<std::int32_t> episode_run_time;            // episode running times in minutes
  std::vector<Genre> genres;                             // in the service's order
  std::vector<ProductionCountry> production_countries;   // in the service's order
  std::optional<ExternalIds> external_ids;               // when asked for
  std::optional<Translations> translations;              // when asked for
  std::optional<Credits> credits;                        // when asked for
};

// A person's translated texts.
struct PersonTransData {
  std::optional<std::string> biography;  // the biography in that language
};

struct PersonTranslation {
  std::optional<std::string> iso_639_1;  // language code, such as "en"
  std::optional<PersonTransData> data;   // the translated texts
};

struct PersonTranslations {
  std::vector<PersonTranslation> translations;  // in the service's order
};

// The answer of "/person/{id}".
struct PersonResp {
  std::optional<std::string> biography;             // biography in the request language
  std::optional<std::string> birthday;              // as the service writes it
  std::optional<std::string> place_of_birth;        // place of birth
  std::optional<std::string> known_for_department;  // such as "Acting"
  std::optional<std::string> profile_path;          // remote path of the photo
  std::optional<PersonTranslations> translations;   // when asked for
};

}  // namespace corvana::scraper

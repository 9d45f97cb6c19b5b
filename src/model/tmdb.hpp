// Records of the metadata service as the catalogue stores them: a fetched work with its credits,
// and a person's details. The metadata client fills them; the catalogue and the scan read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvana::model {

// One credited person of a work.
struct TmdbCredit {
  std::int64_t person_tmdb_id = 0;                 // the person's id in the metadata service
  std::string name;                                // display name, trimmed, never blank
  std::optional<std::string> original_name;        // the name from the English credits
  std::optional<std::string> known_for_department; // such as "Acting", "Directing"
  std::optional<std::string> remote_profile_path;  // the service's image path of the photo
  std::optional<std::string> profile_path;         // local photo, "people/{id}.jpg", once downloaded
  std::string credit_type;                         // "director", "writer" or "cast"
  std::optional<std::string> character;            // cast only: the role's name
  std::optional<std::int64_t> sort_order;          // cast only: the service's cast order
};

// One fetched work ready to be stored.
struct TmdbMetadata {
  std::int64_t tmdb_id = 0;                        // the work's id in the metadata service
  std::optional<std::string> imdb_id;              // the IMDb id, when known
  std::string media_type;                          // "movie" or "tv"
  std::string title;                               // display title
  std::optional<std::string> original_title;       // title in the original language
  std::optional<std::string> english_title;        // English title, when it differs usefully
  std::string normalized_name;                     // the local name the fetch was given
  std::optional<std::int32_t> year;                // year of release or first airing
  std::optional<std::string> overview;             // synopsis
  std::optional<double> vote_average;              // rating above 0.0
  std::optional<std::int32_t> runtime;             // minutes, above 0
  std::optional<std::string> genres;               // JSON array of genre names
  std::optional<std::string> production_countries; // JSON array of country codes
  std::optional<std::string> poster_path;          // local poster, "posters/{id}.jpg", once downloaded
  std::optional<std::string> remote_poster_path;   // the service's image path of the poster
  std::vector<TmdbCredit> credits;                 // in the client's order
};

// The details of one person, written back onto the person's row; absent fields keep stored values.
struct TmdbPerson {
  std::optional<std::string> biography;            // biography (English when no local one)
  std::optional<std::string> birthday;             // as the service gives it
  std::optional<std::string> place_of_birth;       // place of birth
  std::optional<std::string> known_for_department; // such as "Acting"
  std::optional<std::string> profile_path;         // remote path, replaced by the local one before writing
};

}  // namespace corvana::model

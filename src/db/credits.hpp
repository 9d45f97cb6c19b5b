// People and their credits on works.
//
// A writer that stores a work's fetched metadata calls replace_credits inside its transaction: the
// work's credit list is replaced whole, and each person it names is created or has its photo,
// English name and department refreshed (people are never deleted). The credits block of a work's
// detail view and the website export read the list with item_credits, in display order. When a
// person's page is opened for the first time, the fetched details are stored with
// write_back_person_details.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"
#include "db/mod.hpp"
#include "model/tmdb.hpp"

namespace corvana::db {

// One credited person of a work, as the detail view and the website show it.
struct MediaCredit {
  std::int64_t person_id = 0;                  // row id in people
  std::optional<std::int64_t> tmdb_id{};       // the person's metadata-service id
  std::string name{};                          // display name
  std::optional<std::string> original_name{};  // English name, where it differs
  std::optional<std::string> profile_path{};   // photo, relative to the data directory
  std::string credit_type{};                   // "director", "writer" or "cast"
  std::optional<std::string> character{};      // cast only: the role's name
  std::optional<std::int64_t> sort_order{};    // cast only: the service's cast order

  // {"personId","tmdbId","name","originalName","profilePath","creditType","character","sortOrder"}
  void write_json(common::JsonWriter& out) const;

  bool operator==(const MediaCredit&) const = default;
};

// A person's fetched details; an absent value keeps the stored one.
struct PersonDetails {
  std::optional<std::string> biography{};             // biography
  std::optional<std::string> birthday{};              // as the service gives it
  std::optional<std::string> place_of_birth{};        // place of birth
  std::optional<std::string> known_for_department{};  // such as "Acting"
  std::optional<std::string> profile_path{};          // the downloaded photo, "people/{id}.jpg"
};

// Replaces the work's credits with `credits`, creating or refreshing the people they name.
Status replace_credits(Transaction& tx, std::int64_t media_item_id,
                       std::span<const model::TmdbCredit> credits);
// The work's credits: directors, writers, then the rest; by cast order (none last), then name.
Result<std::vector<MediaCredit>> item_credits(Connection& conn, std::int64_t media_item_id);
// Stores the person's details and marks them synced; a missing person changes nothing.
Status write_back_person_details(Transaction& tx, std::int64_t person_id,
                                 const PersonDetails& details);

Result<std::vector<MediaCredit>> with_conn_media_credits(Db& db, std::int64_t media_item_id);
Status with_tx_write_back_person(Db& db, std::int64_t person_id, const PersonDetails& details);

}  // namespace corvana::db

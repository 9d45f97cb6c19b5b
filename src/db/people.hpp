// The people wall and the person page, read from people and media_credits (which credits.hpp
// writes).
//
// The page's people wall sends a PeopleQuery; visit_people_wall runs the one wall statement (a
// fixed text for each of: with or without a role, with or without a search) and hands each card to
// a visitor as it is read; people_wall collects them and with_conn_people_wall writes the JSON
// answer. Opening a person reads person_record first (its task fetches the person's details when
// they were never synced), then person_detail: the record with the person's works, one entry per
// work with the person's roles on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"
#include "db/mod.hpp"
#include "db/rows.hpp"

namespace corvana::db {

// The people wall's query; a missing, empty or blank text filters nothing.
struct PeopleQuery {
  std::optional<std::string> search{};  // part of a display or English name
  std::optional<std::string> role{};    // one credit type: "director", "writer" or "cast"
};

// One card of the people wall.
struct PeopleWallItem {
  std::int64_t id = 0;                         // the person's row id
  std::string name{};                            // display name
  std::optional<std::string> original_name{};    // English name
  std::optional<std::string> profile_path{};     // photo, relative to the data directory
  std::int64_t work_count = 0;                 // distinct works among the counted credits
  std::vector<std::string> credit_types{};       // distinct credit types among them

  // {"id","name","originalName","profilePath","workCount","creditTypes"}
  void write_json(common::JsonWriter& out) const;

  bool operator==(const PeopleWallItem&) const = default;
};

// One row of people, for the person page.
struct PersonRecord {
  std::int64_t id = 0;                                // row id
  std::optional<std::int64_t> tmdb_id{};                // metadata-service id
  std::string name{};                                   // display name
  std::optional<std::string> original_name{};           // English name
  std::optional<std::string> profile_path{};            // photo
  std::optional<std::string> biography{};               // biography
  std::optional<std::string> birthday{};                // as the service gave it
  std::optional<std::string> place_of_birth{};          // place of birth
  std::optional<std::string> known_for_department{};    // such as "Acting"
  std::optional<std::string> chinese_alias{};           // written only from outside the program
  bool details_synced = false;                        // the details were fetched once

  bool operator==(const PersonRecord&) const = default;
};

// One work of a person with the person's roles in it.
struct PersonWork {
  std::int64_t media_item_id = 0;          // the work
  std::string title{};                       // its title
  std::optional<std::int64_t> year{};        // its year
  std::optional<std::string> poster_path{};  // its poster
  std::string media_type{};                  // as stored
  bool is_episodic = false;                // the work has a season
  std::vector<std::string> credit_types{};   // director, writer, then the rest
  std::optional<std::string> character{};    // the first character named on the work

  // {"mediaItemId","title","year","posterPath","mediaType","isEpisodic","creditTypes","character"}
  void write_json(common::JsonWriter& out) const;

  bool operator==(const PersonWork&) const = default;
};

// The person page.
struct PersonDetail {
  std::int64_t id = 0;                              // row id
  std::optional<std::int64_t> tmdb_id{};              // metadata-service id
  std::string name{};                                 // display name
  std::optional<std::string> original_name{};         // English name
  std::optional<std::string> profile_path{};          // photo
  std::optional<std::string> biography{};             // biography
  std::optional<std::string> birthday{};              // birthday
  std::optional<std::string> place_of_birth{};        // place of birth
  std::optional<std::string> known_for_department{};  // such as "Acting"
  std::optional<std::string> chinese_alias{};         // Chinese alias
  std::vector<PersonWork> works{};                    // newest year first, no year last

  // {"id","tmdbId","name","originalName","profilePath","biography","birthday","placeOfBirth",
  //  "knownForDepartment","chineseAlias","works"}
  void write_json(common::JsonWriter& out) const;

  bool operator==(const PersonDetail&) const = default;
};

// How the wall's statement reaches the credits. Both forms give the same cards in the same order;
// `chosen` picks the faster one for the query, `people_first` always starts from the people (the
// form a search uses), which is what the other is checked against.
enum class PeopleWallForm { chosen, people_first };

// Hands every credited person that passes the query to `visit`: most works first, then by name
// without ASCII case, then by id.
Status visit_people_wall(Connection& conn, const PeopleQuery& query,
                         const RowVisitor<PeopleWallItem>& visit,
                         PeopleWallForm form = PeopleWallForm::chosen);
Result<std::vector<PeopleWallItem>> people_wall(Connection& conn, const PeopleQuery& query,
                                               PeopleWallForm form = PeopleWallForm::chosen);
// Appends the wall as a JSON array to `out`; on an error `out` is left empty.
Status write_people_wall_json(Connection& conn, const PeopleQuery& query, common::JsonWriter& out);
Result<std::optional<PersonRecord>> person_record(Connection& conn, std::int64_t person_id);
Result<std::vector<PersonWork>> person_works(Connection& conn, std::int64_t person_id);
// The person with the works of the library that credit them, or none for an unknown id.
Result<std::optional<PersonDetail>> person_detail(Connection& conn, std::int64_t person_id);

// The JSON array of cards the command list_people answers.
Result<std::string> with_conn_people_wall(Db& db, const PeopleQuery& query);
Result<std::optional<PersonRecord>> with_conn_person_record(Db& db, std::int64_t person_id);
Result<std::optional<PersonDetail>> with_conn_person_detail(Db& db, std::int64_t person_id);

}  // namespace corvana::db

// The people wall and the person page: one statement for the wall, two for a person.
#include "db/people.hpp"

#include <algorithm>

#include "common/unicode.hpp"
#include "db/rows.hpp"

namespace corvana::db {

namespace {

// GROUP_CONCAT's text split at every comma; no text gives no pieces.
std::vector<std::string> split_commas(const std::optional<std::string>& text) {
  // Each comma ends a piece. "director,cast" finds a comma at 8, keeps "director", restarts at 9,
  // finds none and keeps "cast". Present but empty text still gives one empty piece.
  std::vector<std::string> pieces;
  if (!text) return pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text->find(',', start);
    if (comma == std::string::npos) {
      pieces.emplace_back(text->substr(start));
      return pieces;
    }
    pieces.emplace_back(text->substr(start, comma - start));
    start = comma + 1;
  }
}

// Writes the strings as one JSON array in vector order.
void write_strings(common::JsonWriter& out, const std::vector<std::string>& values) {
  out.begin_array();
  for (const std::string& v : values) out.value(v);
  out.end_array();
}

// Reads columns by position. Both wall statements must select id, name, original_name,
// profile_path, work_count, credit_types in this order. credit_types is GROUP_CONCAT's
// comma-joined text, split back into a list.
Status read_card(const Statement& row, PeopleWallItem& card) {
  CORVANA_TRY_ASSIGN(card.id, row.get<std::int64_t>(0));
  CORVANA_TRY_ASSIGN(card.name, row.get<std::string>(1));
  CORVANA_TRY_ASSIGN(card.original_name, row.get<std::optional<std::string>>(2));
  CORVANA_TRY_ASSIGN(card.profile_path, row.get<std::optional<std::string>>(3));
  CORVANA_TRY_ASSIGN(card.work_count, row.get<std::int64_t>(4));
  CORVANA_TRY_ASSIGN(const auto types, row.get<std::optional<std::string>>(5));
  card.credit_types = split_commas(types);
  return {};
}

}  // namespace

void PeopleWallItem::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("id", id);
  out.field("name", name);
  out.field("originalName", original_name);
  out.field("profilePath", profile_path);
  out.field("workCount", work_count);
  // The key is written alone and the list follows it through write_strings.
  out.key("creditTypes");
  write_strings(out, credit_types);
  out.end_object();
}

void PersonWork::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("mediaItemId", media_item_id);
  out.field("title", title);
  out.field("year", year);
  out.field("posterPath", poster_path);
  out.field("mediaType", media_type);
  out.field("isEpisodic", is_episodic);
  out.key("creditTypes");
  write_strings(out, credit_types);
  out.field("character", character);
  out.end_object();
}

void PersonDetail::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("id", id);
  out.field("tmdbId", tmdb_id);
  out.field("name", name);
  out.field("originalName", original_name);
  out.field("profilePath", profile_path);
  out.field("biography", biography);
  out.field("birthday", birthday);
  out.field("placeOfBirth", place_of_birth);
  out.field("knownForDepartment", known_for_department);
  out.field("chineseAlias", chinese_alias);
  out.key("works");
  out.begin_array();
  // Works are written in the order of the vector, which person_works fills newest year first.
  for (const PersonWork& w : works) w.write_json(out);
  out.end_array();
  out.end_object();
}

Status visit_people_wall(Connection& conn, const PeopleQuery& query,
                         const RowVisitor<PeopleWallItem>& visit, PeopleWallForm form) {
  // A blank or empty text becomes nullopt here, so it adds no filter and no parameter. Otherwise
  // the trimmed text is what gets bound.
  std::optional<std::string> role = common::trimmed_non_blank(query.role);
  std::optional<std::string> search = common::trimmed_non_blank(query.search);
  // The role filter acts before the grouping, so it narrows the counts and the types as well;
  // the search picks whole people, so it may act before or after.
  const std::string role_filter = role ? " AND mc.credit_type = ?" : "";
  const std::string search_filter = search ? " AND (p.name LIKE ? OR p.original_name LIKE ?)" : "";
  std::string sql;
  // The credits-first form is used only when the form is `chosen` and there is no search. A
  // people_first request without a search still takes this branch, which is how the two forms can
  // be compared on the same query.
  if (search || form == PeopleWallForm::people_first) {
    // A search keeps few people, so the wall starts from them and reads only their credits.
    sql = "SELECT p.id, p.name, p.original_name, p.profile_path,\n"
          "COUNT(DISTINCT mc.media_item_id) AS work_count,\n"
          "GROUP_CONCAT(DISTINCT mc.credit_type) AS credit_types\n"
          "FROM people p\n"
          "JOIN media_credits mc ON mc.person_id = p.id\n"
          "WHERE 1 = 1" +
          role_filter + search_filter + " GROUP BY p.id";
  } else {
    // The whole wall groups the credits alone, in the order of idx_credits_person_work, and
    // joins each person once to the group's figures: grouping the joined rows carries every
    // person's names through the distinct counts and costs far more.
    sql = "SELECT p.id, p.name, p.original_name, p.profile_path, c.work_count, c.credit_types\n"
          "FROM (SELECT mc.person_id,\n"
          "COUNT(DISTINCT mc.media_item_id) AS work_count,\n"
          "GROUP_CONCAT(DISTINCT mc.credit_type) AS credit_types\n"
          "FROM media_credits mc WHERE 1 = 1" +
          role_filter +
          " GROUP BY mc.person_id) c\n"
          "JOIN people p ON p.id = c.person_id";
  }
  // work_count names the output column in both forms. The name and then the id make the order
  // total, so both forms yield the same sequence even when counts and names tie.
  sql += " ORDER BY work_count DESC, p.name COLLATE NOCASE, p.id";
  // Parameters are pushed in the order their "?" marks appear in the text: the role first, then
  // the two search patterns. Unnumbered "?" marks count from 1 left to right, which is why index i
  // binds as i + 1.
  std::vector<std::string> params;
  if (role) params.push_back(std::move(*role));
  if (search) {
    // "%" and "_" in the text keep their LIKE meaning; the value is bound all the same.
    const std::string pattern = "%" + *search + "%";
    params.push_back(pattern);
    params.push_back(pattern);
  }

  // The text depends on role, search and form, giving six distinct texts: four in the people-first
  // form and two in the credits-first form. Each stays in the connection's cache after first use.
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return common::fail("准备影人墙查询失败", std::move(stmt).error());

  constexpr std::string_view kFailure = "查询影人墙失败";
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (auto bound = stmt->bind(static_cast<int>(i + 1), params[i]); !bound) {
      return common::fail(std::string(kFailure), std::move(bound).error());
    }
  }
  // read_card turns each row into a card for `visit`, and kFailure is the message given for
  // failures while stepping.
  return visit_rows(*stmt, read_card, visit, kFailure);
}

Result<std::vector<PeopleWallItem>> people_wall(Connection& conn, const PeopleQuery& query,
                                               PeopleWallForm form) {
  // Each card is copied into the vector. Returning an empty Status lets the walk go on to the next
  // row.
  std::vector<PeopleWallItem> cards;
  CORVANA_TRY(visit_people_wall(
      conn, query,
      [&](const PeopleWallItem& card) {
        cards.push_back(card);
        return Status{};
      },
      form));
  return cards;
}

Status write_people_wall_json(Connection& conn, const PeopleQuery& query,
                              common::JsonWriter& out) {
  // Always uses the chosen form, the default of visit_people_wall.
  return write_json_array<PeopleWallItem>(out, [&](const RowVisitor<PeopleWallItem>& visit) {
    return visit_people_wall(conn, query, visit);
  });
}

Result<std::optional<PersonRecord>> person_record(Connection& conn, std::int64_t person_id) {
  // The lambda gathers every early return of the macros so that context attaches its message once,
  // to whichever step failed.
  auto read = [&]() -> Result<std::optional<PersonRecord>> {
    CORVANA_TRY_ASSIGN(
        Statement stmt,
        conn.prepare_cached(
            "SELECT id, tmdb_id, name, original_name, profile_path, biography, birthday,\n"
            "place_of_birth, known_for_department, chinese_alias, details_synced_at IS NOT NULL\n"
            "FROM people WHERE id = ?1"));
    CORVANA_TRY(stmt.bind(1, person_id));
    CORVANA_TRY_ASSIGN(bool has_row, stmt.step());
    // An unknown id is an empty optional, not an error.
    if (!has_row) return std::optional<PersonRecord>{};
    PersonRecord r;
    CORVANA_TRY_ASSIGN(r.id, stmt.get<std::int64_t>(0));
    CORVANA_TRY_ASSIGN(r.tmdb_id, stmt.get<std::optional<std::int64_t>>(1));
    CORVANA_TRY_ASSIGN(r.name, stmt.get<std::string>(2));
    CORVANA_TRY_ASSIGN(r.original_name, stmt.get<std::optional<std::string>>(3));
    CORVANA_TRY_ASSIGN(r.profile_path, stmt.get<std::optional<std::string>>(4));
    CORVANA_TRY_ASSIGN(r.biography, stmt.get<std::optional<std::string>>(5));
    CORVANA_TRY_ASSIGN(r.birthday, stmt.get<std::optional<std::string>>(6));
    CORVANA_TRY_ASSIGN(r.place_of_birth, stmt.get<std::optional<std::string>>(7));
    CORVANA_TRY_ASSIGN(r.known_for_department, stmt.get<std::optional<std::string>>(8));
    CORVANA_TRY_ASSIGN(r.chinese_alias, stmt.get<std::optional<std::string>>(9));
    CORVANA_TRY_ASSIGN(r.details_synced, stmt.get<bool>(10));
    return std::optional<PersonRecord>(std::move(r));
  };
  return common::context(read(), "查询人物失败");
}

Result<std::vector<PersonWork>> person_works(Connection& conn, std::int64_t person_id) {
  // One row per credit, so a person both directing and acting in a work gives two rows. "year IS
  // NULL" is 0 for dated works, placing them before undated ones. Within a work, director sorts
  // before writer before the rest, and credit_types keeps that order as rows merge.
  auto stmt = conn.prepare_cached(
      "SELECT mi.id, mi.title, mi.year, mi.poster_path, mi.media_type,\n"
      "EXISTS(SELECT 1 FROM seasons s WHERE s.media_item_id = mi.id) AS is_episodic,\n"
      "mc.credit_type, mc.character\n"
      "FROM media_credits mc\n"
      "JOIN media_items mi ON mc.media_item_id = mi.id\n"
      "WHERE mc.person_id = ?1\n"
      "ORDER BY mi.year IS NULL, mi.year DESC, mi.title,\n"
      "CASE mc.credit_type WHEN 'director' THEN 0 WHEN 'writer' THEN 1 ELSE 2 END");
  if (!stmt) return common::fail("准备关联影视查询失败", std::move(stmt).error());

  auto read = [&]() -> Result<std::vector<PersonWork>> {
    CORVANA_TRY(stmt->bind(1, person_id));
    std::vector<PersonWork> works;
    while (true) {
      CORVANA_TRY_ASSIGN(bool has_row, stmt->step());
      if (!has_row) return works;
      PersonWork row;
      CORVANA_TRY_ASSIGN(row.media_item_id, stmt->get<std::int64_t>(0));
      CORVANA_TRY_ASSIGN(row.title, stmt->get<std::string>(1));
      CORVANA_TRY_ASSIGN(row.year, stmt->get<std::optional<std::int64_t>>(2));
      CORVANA_TRY_ASSIGN(row.poster_path, stmt->get<std::optional<std::string>>(3));
      CORVANA_TRY_ASSIGN(row.media_type, stmt->get<std::string>(4));
      CORVANA_TRY_ASSIGN(row.is_episodic, stmt->get<bool>(5));
      CORVANA_TRY_ASSIGN(std::string type, stmt->get<std::string>(6));
      CORVANA_TRY_ASSIGN(row.character, stmt->get<std::optional<std::string>>(7));

      // One entry per work, in the order the works first appear.
      auto entry = std::find_if(works.begin(), works.end(), [&](const PersonWork& w) {
        return w.media_item_id == row.media_item_id;
      });
      if (entry == works.end()) {
        row.credit_types.push_back(std::move(type));
        works.push_back(std::move(row));
        continue;
      }
      // A type repeated on one work is kept once. For example, two cast rows for two characters
      // give "cast" once.
      if (std::find(entry->credit_types.begin(), entry->credit_types.end(), type) ==
          entry->credit_types.end()) {
        entry->credit_types.push_back(std::move(type));
      }
      // The first non-null character in sort order wins. Rows (director, no character) then (cast,
      // "X") leave character "X".
      if (!entry->character && row.character) entry->character = std::move(row.character);
    }
  };
  return common::context(read(), "查询关联影视失败");
}

Result<std::optional<PersonDetail>> person_detail(Connection& conn, std::int64_t person_id) {
  // The record is read first, so an unknown id never runs the works query.
  CORVANA_TRY_ASSIGN(std::optional<PersonRecord> record, person_record(conn, person_id));
  if (!record) return std::optional<PersonDetail>{};
  CORVANA_TRY_ASSIGN(std::vector<PersonWork> works, person_works(conn, person_id));
  PersonRecord& r = *record;
  // The fields are moved out of the record. details_synced has no place in PersonDetail and is
  // dropped.
  return std::optional<PersonDetail>(PersonDetail{
      .id = r.id,
      .tmdb_id = r.tmdb_id,
      .name = std::move(r.name),
      .original_name = std::move(r.original_name),
      .profile_path = std::move(r.profile_path),
      .biography = std::move(r.biography),
      .birthday = std::move(r.birthday),
      .place_of_birth = std::move(r.place_of_birth),
      .known_for_department = std::move(r.known_for_department),
      .chinese_alias = std::move(r.chinese_alias),
      .works = std::move(works),
  });
}

Result<std::string> with_conn_people_wall(Db& db, const PeopleQuery& query) {
  return db.with_conn([&](Connection& conn) -> Result<std::string> {
    // The JSON is built while the lock is held, and take() hands the finished text out of the
    // closure.
    common::JsonWriter out;
    CORVANA_TRY(write_people_wall_json(conn, query, out));
    return out.take();
  });
}

Result<std::optional<PersonRecord>> with_conn_person_record(Db& db, std::int64_t person_id) {
  // Runs under the Db lock in autocommit mode, with one statement.
  return db.with_conn([&](Connection& conn) { return person_record(conn, person_id); });
}

Result<std::optional<PersonDetail>> with_conn_person_detail(Db& db, std::int64_t person_id) {
  // Both statements of person_detail run inside one with_conn closure, so no other closure of this
  // Db runs between the record and its works.
  return db.with_conn([&](Connection& conn) { return person_detail(conn, person_id); });
}

}  // namespace corvana::db

/*
 * Stores and reads a work's credits and the people behind them in SQLite. replace_credits runs in
 * the caller's transaction: it deletes the work's credit rows, then for each credit upserts the
 * person by service id, reads back that person's row id and links it to the work. item_credits
 * reads the links joined to people in display order, and write_back_person_details fills in one
 * person's details.
 */
#include "db/credits.hpp"

#include "common/unicode.hpp"
#include "db/rows.hpp"

namespace corvana::db {

namespace {

// The English name is kept only where it says something the display name does not.
std::optional<std::string_view> distinct_original_name(const model::TmdbCredit& credit) {
  if (!credit.original_name) return std::nullopt;
  const std::string_view original = common::trim(*credit.original_name);
  // Compared after trimming: a display name "X" and an original name " X " count as the same, so
  // no original name is stored.
  if (original.empty() || original == common::trim(credit.name)) return std::nullopt;
  return original;
}

}  // namespace

void MediaCredit::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("personId", person_id);
  out.field("tmdbId", tmdb_id);
  out.field("name", name);
  out.field("originalName", original_name);
  out.field("profilePath", profile_path);
  out.field("creditType", credit_type);
  out.field("character", character);
  out.field("sortOrder", sort_order);
  out.end_object();
}

Status replace_credits(Transaction& tx, std::int64_t media_item_id,
                       std::span<const model::TmdbCredit> credits) {
  // Deleting first makes the given list replace the old one whole, so a credit the new list lacks
  // disappears.
  CORVANA_TRY(common::context(
      tx->execute("DELETE FROM media_credits WHERE media_item_id = ?1", media_item_id),
      "清除旧主创关系失败"));
  // Credits are handled in span order; a person named twice in one list is upserted twice and gets
  // the same row id both times.
  for (const model::TmdbCredit& credit : credits) {
    // A stored person keeps its id, name and creation time; an absent value never clears one.
    CORVANA_TRY(common::context(
        tx->execute("INSERT INTO people\n"
                    "(tmdb_id, name, original_name, profile_path, known_for_department, "
                    "created_at, updated_at)\n"
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)\n"
                    "ON CONFLICT(tmdb_id) DO UPDATE SET\n"
                    "original_name        = COALESCE(?3, people.original_name),\n"
                    "profile_path         = COALESCE(excluded.profile_path, people.profile_path),\n"
                    "known_for_department = COALESCE(excluded.known_for_department, "
                    "people.known_for_department),\n"
                    "updated_at           = excluded.updated_at",
                    credit.person_tmdb_id, credit.name, distinct_original_name(credit),
                    credit.profile_path, credit.known_for_department, now_rfc3339()),
        "upsert 人物失败"));
    // The id is read back by tmdb_id because an upsert that updated an existing person creates no
    // new row id to take from the insert.
    CORVANA_TRY_ASSIGN(
        std::int64_t person_id,
        common::context(tx->query_one<std::int64_t>("SELECT id FROM people WHERE tmdb_id = ?1",
                                                    credit.person_tmdb_id),
                        "回查人物 id 失败"));
    // The unique key drops a second cast row of one person with the same character.
    CORVANA_TRY(common::context(
        tx->execute("INSERT OR IGNORE INTO media_credits\n"
                    "(media_item_id, person_id, credit_type, character, sort_order)\n"
                    "VALUES (?1, ?2, ?3, ?4, ?5)",
                    media_item_id, person_id, credit.credit_type, credit.character,
                    credit.sort_order),
        "插入参演关系失败"));
  }
  // An empty credits span leaves the work with no credits.
  return {};
}

Result<std::vector<MediaCredit>> item_credits(Connection& conn, std::int64_t media_item_id) {
  // Order keys: directors 0, writers 1, everything else 2; then sort_order IS NULL is 0 for a
  // number and 1 for null, so numbered rows come first in ascending order and unnumbered ones
  // after, ties broken by name.
  return query_all(
      conn,
      "SELECT p.id, p.tmdb_id, p.name, p.original_name, p.profile_path,\n"
      "mc.credit_type, mc.character, mc.sort_order\n"
      "FROM media_credits mc\n"
      "JOIN people p ON mc.person_id = p.id\n"
      "WHERE mc.media_item_id = ?1\n"
      "ORDER BY CASE mc.credit_type\n"
      "WHEN 'director' THEN 0\n"
      "WHEN 'writer'   THEN 1\n"
      "ELSE 2\n"
      "END,\n"
      "mc.sort_order IS NULL, mc.sort_order, p.name",
      "准备主创查询失败", "查询主创失败",
      [](const Statement& row) -> Result<MediaCredit> {
        MediaCredit c;
        // Columns are read by position in the SELECT order, so changing the query's columns means
        // changing these indexes; a failed get ends the row with its error.
        CORVANA_TRY_ASSIGN(c.person_id, row.get<std::int64_t>(0));
        CORVANA_TRY_ASSIGN(c.tmdb_id, row.get<std::optional<std::int64_t>>(1));
        CORVANA_TRY_ASSIGN(c.name, row.get<std::string>(2));
        CORVANA_TRY_ASSIGN(c.original_name, row.get<std::optional<std::string>>(3));
        CORVANA_TRY_ASSIGN(c.profile_path, row.get<std::optional<std::string>>(4));
        CORVANA_TRY_ASSIGN(c.credit_type, row.get<std::string>(5));
        CORVANA_TRY_ASSIGN(c.character, row.get<std::optional<std::string>>(6));
        CORVANA_TRY_ASSIGN(c.sort_order, row.get<std::optional<std::int64_t>>(7));
        return c;
      },
      media_item_id);
}

Status write_back_person_details(Transaction& tx, std::int64_t person_id,
                                 const PersonDetails& details) {
  // Each COALESCE keeps the stored value where the details leave one absent, but details_synced_at
  // and updated_at always take the current time.
  CORVANA_TRY(common::context(
      tx->execute("UPDATE people SET\n"
                  "biography            = COALESCE(?2, biography),\n"
                  "birthday             = COALESCE(?3, birthday),\n"
                  "place_of_birth       = COALESCE(?4, place_of_birth),\n"
                  "known_for_department = COALESCE(?5, known_for_department),\n"
                  "profile_path         = COALESCE(?6, profile_path),\n"
                  "details_synced_at    = ?7,\n"
                  "updated_at           = ?7\n"
                  "WHERE id = ?1",
                  person_id, details.biography, details.birthday, details.place_of_birth,
                  details.known_for_department, details.profile_path, now_rfc3339()),
      "回写人物详情失败"));
  return {};
}

Result<std::vector<MediaCredit>> with_conn_media_credits(Db& db, std::int64_t media_item_id) {
  // Runs item_credits on a connection that db lends for the call.
  return db.with_conn([&](Connection& conn) { return item_credits(conn, media_item_id); });
}

Status with_tx_write_back_person(Db& db, std::int64_t person_id, const PersonDetails& details) {
  // Runs the write-back inside a transaction from db, with the update as its only statement.
  return db.with_tx(
      [&](Transaction& tx) { return write_back_person_details(tx, person_id, details); });
}

}  // namespace corvana::db

/*
 * Implements the basic work operations declared in media_items.hpp: inserting and finding works by
 * local name and year, confirming them, building the season and episode skeleton on demand,
 * reading user data and play state, and sweeping works that a bulk file delete left without files.
 * Each function runs its statements on the connection or transaction it is handed and reports
 * failures as a Status or Result, mostly with a context message; only with_conn_normalized_name
 * obtains its own connection, through Db::with_conn. ensure_episode depends on its insert and
 * look-ups running in one transaction. step_file_delete collects work ids from a file delete's
 * RETURNING rows, and delete_works_left_without_files then removes those works that have no file
 * row left.
 */
#include "db/media_items.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace corvana::db {

// created_at and updated_at both take ?5, the transaction's time, so a new work's two stamps are
// equal.
Result<std::int64_t> insert_placeholder_item(Transaction& tx, std::string_view media_type,
                                             std::string_view title,
                                             std::string_view normalized_name,
                                             std::optional<std::int32_t> year) {
  CORVANA_TRY(common::context(
      tx->execute("INSERT INTO media_items "
                  "(media_type, title, normalized_name, year, created_at, updated_at) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
                  media_type, title, normalized_name, year, tx.now()),
      "插入作品失败"));
  // Read right after the insert on the same connection, before any later insert could replace the
  // last rowid.
  return tx->last_insert_rowid();
}

// ORDER BY id LIMIT 1 picks the oldest of several works sharing name and year. A year of 2010
// matches only rows with year = 2010; with no year, "year = NULL" is never true, so only the IS
// NULL branch can match.
Result<std::optional<std::int64_t>> find_item_by_name_year(Connection& conn,
                                                           std::string_view normalized_name,
                                                           std::optional<std::int32_t> year) {
  // No year matches only works without a year; a year matches only that year.
  return common::context(conn.query_optional<std::int64_t>(
                             "SELECT id FROM media_items WHERE normalized_name = ?1 "
                             "AND ((?2 IS NULL AND year IS NULL) OR year = ?2) ORDER BY id LIMIT 1",
                             normalized_name, year),
                         "按规范名+年份查询作品失败");
}

// Query errors pass through without a context message; callers such as check_work_exists and
// merge_media_item add their own.
Result<bool> work_exists(Connection& conn, std::int64_t id) {
  CORVANA_TRY_ASSIGN(
      const auto row,
      conn.query_optional<std::int64_t>("SELECT 1 FROM media_items WHERE id = ?1", id));
  return row.has_value();
}

Result<std::optional<std::string>> get_normalized_name(Connection& conn, std::int64_t id) {
  return common::context(
      conn.query_optional<std::string>("SELECT normalized_name FROM media_items WHERE id = ?1", id),
      "查询作品 normalized_name 失败");
}

// The stamp comes from now_rfc3339, not from a transaction, because this takes a plain connection.
Status set_metadata_locked(Connection& conn, std::int64_t id, bool locked) {
  CORVANA_TRY_ASSIGN(
      std::int64_t changed,
      common::context(conn.execute("UPDATE media_items SET metadata_locked = ?2, updated_at = ?3 "
                                   "WHERE id = ?1",
                                   id, locked, now_rfc3339()),
                      "更新作品确认状态失败"));
  // The statement also sets updated_at, so any row with the id counts as changed; zero means no
  // work had it.
  if (changed == 0) return common::fail(fmt::format("作品不存在（可能已被移除）：#{}", id));
  return {};
}

Result<std::int64_t> ensure_episode(Connection& conn, std::int64_t media_item_id,
                                    std::uint32_t season_number, std::uint32_t episode_number) {
  // Widening unsigned 32-bit to signed 64-bit keeps every season and episode number exact when
  // bound.
  const auto season = static_cast<std::int64_t>(season_number);
  const auto episode = static_cast<std::int64_t>(episode_number);
  // Most episodes a scan stores are new ones of a season that exists: one statement finds the
  // season and makes the episode. It inserts nothing when the episode exists or the season is
  // missing (a NULL season id, which OR IGNORE skips like the duplicate), and the look-ups below
  // tell the two apart; every step runs in the caller's transaction, so nothing can come between
  // them. (An INSERT … SELECT says the same, but costs half as much again as this one.)
  CORVANA_TRY_ASSIGN(
      const std::int64_t made,
      common::context(conn.execute("INSERT OR IGNORE INTO episodes (season_id, episode_number)\n"
                                   "VALUES ((SELECT id FROM seasons\n"
                                   "WHERE media_item_id = ?1 AND season_number = ?2), ?3)",
                                   media_item_id, season, episode),
                      "插入集失败"));
  // One changed row means the episode is new and its id is the last inserted rowid.
  if (made == 1) return conn.last_insert_rowid();
  CORVANA_TRY_ASSIGN(
      std::optional<std::int64_t> season_id,
      common::context(conn.query_optional<std::int64_t>(
                          "SELECT id FROM seasons WHERE media_item_id = ?1 AND season_number = ?2",
                          media_item_id, season),
                      "回查季 id 失败"));
  if (season_id) {
    // The season was there, so the episode is too.
    CORVANA_TRY_ASSIGN(
        std::optional<std::int64_t> episode_id,
        common::context(conn.query_optional<std::int64_t>(
                            "SELECT id FROM episodes WHERE season_id = ?1 AND episode_number = ?2",
                            *season_id, episode),
                        "回查集 id 失败"));
    // When this look-up also finds nothing, control falls through to the plain insert at the end.
    if (episode_id) return *episode_id;
  } else {
    // The season was missing, so it is created here and its new id is used for the episode below.
    CORVANA_TRY(common::context(
        conn.execute("INSERT INTO seasons (media_item_id, season_number) VALUES (?1, ?2)",
                     media_item_id, season),
        "插入季失败"));
    season_id = conn.last_insert_rowid();
  }
  // Reached from both the missing-season path and the fall-through. Example: work 4 has no season
  // 2 and asks for S2E5; the first insert binds a NULL season id and is ignored, the season
  // look-up finds nothing, season 2 is inserted (say id 31), then episode (31, 5) is inserted and
  // its id returned.
  CORVANA_TRY(common::context(
      conn.execute("INSERT INTO episodes (season_id, episode_number) VALUES (?1, ?2)", *season_id,
                   episode),
      "插入集失败"));
  return conn.last_insert_rowid();
}

// Uses a cached prepared statement; one step reads at most the first row, and no row answers an
// empty optional rather than an error.
Result<std::optional<UserData>> get_user_data(Connection& conn, std::int64_t media_item_id) {
  CORVANA_TRY_ASSIGN(
      Statement stmt,
      conn.prepare_cached(
          "SELECT is_favorite, user_rating, added_at FROM user_data WHERE media_item_id = ?1"));
  CORVANA_TRY(stmt.bind(1, media_item_id));
  CORVANA_TRY_ASSIGN(bool has_row, stmt.step());
  if (!has_row) return std::optional<UserData>{};
  UserData data;
  CORVANA_TRY_ASSIGN(data.is_favorite, stmt.get<std::int64_t>(0));
  CORVANA_TRY_ASSIGN(data.user_rating, stmt.get<std::optional<double>>(1));
  CORVANA_TRY_ASSIGN(data.added_at, stmt.get<std::optional<std::string>>(2));
  return std::optional<UserData>(std::move(data));
}

Result<std::optional<PlayState>> get_play_state(Connection& conn, std::int64_t media_item_id,
                                                std::optional<std::int64_t> episode_id) {
  // The explicit NULL test picks the work's own row, which the unique key cannot single out.
  CORVANA_TRY_ASSIGN(
      Statement stmt,
      conn.prepare_cached("SELECT id, watched, play_count, resume_position_ms, last_played_at "
                          "FROM play_state WHERE media_item_id = ?1 "
                          "AND ((?2 IS NULL AND episode_id IS NULL) OR episode_id = ?2)"));
  // An empty episode_id binds NULL, so only the IS NULL branch can match and the work's own row is
  // chosen; episode_id 12 matches only rows with episode_id = 12.
  CORVANA_TRY(stmt.bind_all(media_item_id, episode_id));
  CORVANA_TRY_ASSIGN(bool has_row, stmt.step());
  if (!has_row) return std::optional<PlayState>{};
  PlayState state;
  CORVANA_TRY_ASSIGN(state.id, stmt.get<std::int64_t>(0));
  CORVANA_TRY_ASSIGN(state.watched, stmt.get<std::int64_t>(1));
  CORVANA_TRY_ASSIGN(state.play_count, stmt.get<std::int64_t>(2));
  CORVANA_TRY_ASSIGN(state.resume_position_ms, stmt.get<std::int64_t>(3));
  CORVANA_TRY_ASSIGN(state.last_played_at, stmt.get<std::optional<std::string>>(4));
  return std::optional<PlayState>(std::move(state));
}

// Each step deletes one row and yields its media_item_id in column 0, so the answer equals the
// rows stepped. A failing step returns its error, and `works` keeps the ids pushed before it.
Result<std::int64_t> step_file_delete(Statement& stmt, std::vector<std::int64_t>& works) {
  std::int64_t deleted = 0;
  while (true) {
    CORVANA_TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row) return deleted;
    CORVANA_TRY_ASSIGN(const std::int64_t work, stmt.get<std::int64_t>(0));
    works.push_back(work);
    ++deleted;
  }
}

Status delete_works_left_without_files(Connection& conn, std::span<const std::int64_t> works) {
  std::vector<std::int64_t> distinct(works.begin(), works.end());
  std::sort(distinct.begin(), distinct.end());
  // Sort and unique drop repeated ids so each work is tested once: [7, 3, 7] becomes [3, 7].
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  // Wrapped in one lambda so that the prepare and every run of the delete carry the single context
  // message below.
  auto sweep = [&]() -> Status {
    // An empty list prepares nothing and succeeds.
    if (distinct.empty()) return {};
    // NOT EXISTS counts any remaining file row, whatever its status, so a work still holding some
    // file row is kept.
    CORVANA_TRY_ASSIGN(Statement stmt,
                       conn.prepare_cached("DELETE FROM media_items WHERE id = ?1 AND NOT EXISTS "
                                           "(SELECT 1 FROM video_files WHERE media_item_id = ?1)"));
    // The one cached statement runs once per id; the first failure stops the sweep and leaves the
    // remaining ids untried.
    for (const std::int64_t work : distinct) CORVANA_TRY(stmt.rerun(work));
    return {};
  };
  return common::context(sweep(), "清理孤儿 media_items 失败");
}

Result<std::optional<std::string>> with_conn_normalized_name(Db& db, std::int64_t id) {
  return db.with_conn([&](Connection& conn) { return get_normalized_name(conn, id); });
}

}  // namespace corvana::db

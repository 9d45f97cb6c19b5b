// Undoing automatic matches: the resets to unmatched, the clearing of the index, and what the
// re-scrape of unmatched works reads and writes. Confirmed works are spared by every statement.
#include <fmt/format.h>

#include "db/media_items.hpp"
#include "db/rows.hpp"

namespace corvana::db {

Status clear_unlocked_items(Connection& conn) {
  CORVANA_TRY(common::context(conn.execute("DELETE FROM media_items WHERE metadata_locked = 0"),
                              "清空 media_items 失败"));
  return {};
}

namespace {

// Both resets clear the fetched metadata and show the local name as the title again; the work
// keeps its files, seasons, episodes, play states, user data and credits. They differ only in the
// works they pick.
constexpr std::string_view kResetSet =
    "UPDATE media_items SET tmdb_id = NULL, imdb_id = NULL, original_title = NULL, "
    "english_title = NULL, overview = NULL, vote_average = NULL, runtime = NULL, genres = NULL, "
    "production_countries = NULL, poster_path = NULL, backdrop_path = NULL, "
    "tmdb_synced_at = NULL, title = normalized_name, updated_at = ?1 ";
const std::string kResetOneSql =
    std::string(kResetSet) + "WHERE id = ?2 AND tmdb_id IS NOT NULL AND metadata_locked = 0";
const std::string kResetAllSql =
    std::string(kResetSet) + "WHERE tmdb_id IS NOT NULL AND metadata_locked = 0";

// What makes a work (named mi) one the re-scrape may look up and write: unmatched and
// unconfirmed. The list, the local name written back and the store all ask exactly this. A file
// bound by hand says which work the file belongs to, nothing against looking that work up.
constexpr std::string_view kRescrapeTarget = "mi.tmdb_id IS NULL AND mi.metadata_locked = 0";

}  // namespace

Result<std::int64_t> reset_item_match(Connection& conn, std::span<const std::int64_t> ids) {
  if (ids.empty()) return 0;
  const std::string now = now_rfc3339();
  std::int64_t reset = 0;
  for (std::int64_t id : ids) {
    // A repeated id counts once: its second run finds it unmatched.
    CORVANA_TRY_ASSIGN(std::int64_t changed,
                       common::with_context(conn.execute(kResetOneSql, now, id), [&] {
                         return fmt::format("重置作品 #{} 为未匹配失败", id);
                       }));
    reset += changed;
  }
  return reset;
}

Result<std::int64_t> reset_unconfirmed_items(Connection& conn) {
  return common::context(conn.execute(kResetAllSql, now_rfc3339()), "批量重置未确认匹配失败");
}

Status write_back_local_name(Connection& conn, std::int64_t id, std::string_view name,
                             std::optional<std::int32_t> year) {
  // A work matched or confirmed in the meantime is left alone.
  static const std::string sql =
      "UPDATE media_items AS mi SET normalized_name = ?2, title = ?2, year = ?3, updated_at = ?4 "
      "WHERE mi.id = ?1 AND " + std::string(kRescrapeTarget);
  CORVANA_TRY(common::context(conn.execute(sql, id, name, year, now_rfc3339()),
                              "离线回写本地名失败"));
  return {};
}

Result<bool> still_rescrape_target(Connection& conn, std::int64_t id) {
  static const std::string sql =
      "SELECT 1 FROM media_items mi WHERE mi.id = ?1 AND " + std::string(kRescrapeTarget);
  CORVANA_TRY_ASSIGN(const auto row, common::context(conn.query_optional<std::int64_t>(sql, id),
                                                     "复查重刮目标失败"));
  return row.has_value();
}

Result<std::vector<RescrapeTarget>> list_rescrape_targets(Connection& conn) {
  static const std::string sql =
      "SELECT mi.id, mi.normalized_name, mi.year, "
      "EXISTS(SELECT 1 FROM seasons s WHERE s.media_item_id = mi.id) AS is_episodic, "
      "(SELECT vf.relative_path FROM video_files vf "
      "WHERE vf.media_item_id = mi.id AND vf.status = 'active' "
      "ORDER BY vf.id LIMIT 1) AS representative_rel "
      "FROM media_items mi WHERE " + std::string(kRescrapeTarget) +
      " AND EXISTS(SELECT 1 FROM video_files vf "
      "WHERE vf.media_item_id = mi.id AND vf.status = 'active') "
      "ORDER BY mi.id";
  return query_all(
      conn, sql,
      "准备重刮目标查询失败", "查询重刮目标失败",
      [](const Statement& row) -> Result<RescrapeTarget> {
        RescrapeTarget t;
        CORVANA_TRY_ASSIGN(t.id, row.get<std::int64_t>(0));
        CORVANA_TRY_ASSIGN(t.normalized_name, row.get<std::string>(1));
        CORVANA_TRY_ASSIGN(t.year, row.get<std::optional<int>>(2));
        CORVANA_TRY_ASSIGN(t.is_episodic, row.get<bool>(3));
        CORVANA_TRY_ASSIGN(t.representative_rel, row.get<std::string>(4));
        return t;
      });
}

Result<std::int64_t> with_tx_reset_to_unmatched(Db& db, std::span<const std::int64_t> ids) {
  return db.with_tx([&](Transaction& tx) { return reset_item_match(tx, ids); });
}

Result<std::int64_t> with_tx_reset_unconfirmed(Db& db) {
  return db.with_tx([](Transaction& tx) { return reset_unconfirmed_items(tx); });
}

Status with_tx_write_back_local_name(Db& db, std::int64_t id, std::string_view name,
                                     std::optional<std::int32_t> year) {
  return db.with_tx([&](Transaction& tx) { return write_back_local_name(tx, id, name, year); });
}

Result<std::vector<RescrapeTarget>> with_conn_rescrape_targets(Db& db) {
  return db.with_conn([](Connection& conn) { return list_rescrape_targets(conn); });
}

}  // namespace corvana::db

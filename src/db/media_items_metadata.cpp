// Writing a fetched metadata record onto a work; one entry (tmdb_id, media_type) belongs to at
// most one work.
#include <fmt/format.h>

#include "db/credits.hpp"
#include "db/media_items.hpp"

namespace corvana::db {

// Looks up which work holds the (tmdb_id, media_type) entry. An empty optional means the entry is
// free, so a caller compares the returned id with its own work to tell "free or mine" from "taken
// by another".
Result<std::optional<std::int64_t>> check_tmdb_occupancy(Connection& conn, std::int64_t tmdb_id,
                                                         std::string_view media_type) {
  return common::context(
      conn.query_optional<std::int64_t>(
          "SELECT id FROM media_items WHERE tmdb_id = ?1 AND media_type = ?2", tmdb_id,
          media_type),
      "检查 TMDB 作品占用失败");
}

// Writes every fetched field onto work id and sets metadata_locked to the given flag. It fails
// without writing when another work holds the entry, and fails when no row has this id.
Status apply_tmdb_metadata(Connection& conn, std::int64_t id, const model::TmdbMetadata& meta,
                           bool metadata_locked) {
  const std::string now = now_rfc3339();
  // Checked again here: a scan may have taken the entry since the caller looked.
  CORVANA_TRY_ASSIGN(auto holder, check_tmdb_occupancy(conn, meta.tmdb_id, meta.media_type));
  // A holder equal to id is a re-apply onto the same work and goes through. For example, holder 7
  // with id 7 writes, while holder 7 with id 9 fails.
  if (holder && *holder != id) {
    return common::fail(fmt::format(
        "该 TMDB 作品已存在于库中（作品 #{}），暂不支持自动合并；可先删除重复项再匹配", *holder));
  }
  // Unlike the scan's update, this overwrites poster_path even when the record has no poster, and
  // it also changes tmdb_id and media_type themselves. ?16 stamps both timestamps.
  CORVANA_TRY_ASSIGN(
      std::int64_t changed,
      common::context(
          conn.execute("UPDATE media_items SET tmdb_id = ?2, imdb_id = ?3, media_type = ?4, "
                       "title = ?5, original_title = ?6, english_title = ?7, "
                       "normalized_name = ?8, year = ?9, overview = ?10, vote_average = ?11, "
                       "runtime = ?12, genres = ?13, production_countries = ?14, "
                       "poster_path = ?15, tmdb_synced_at = ?16, updated_at = ?16, "
                       "metadata_locked = ?17 WHERE id = ?1",
                       id, meta.tmdb_id, meta.imdb_id, meta.media_type, meta.title,
                       meta.original_title, meta.english_title, meta.normalized_name, meta.year,
                       meta.overview, meta.vote_average, meta.runtime, meta.genres,
                       meta.production_countries, meta.poster_path, now, metadata_locked),
          "写入匹配结果失败"));
  // Zero changed rows means no row has this id, so the work was removed between the caller's read
  // and this write.
  if (changed == 0) return common::fail(fmt::format("作品不存在（可能已被移除）：#{}", id));
  return {};
}

// Returns the id of the work holding the record's entry, inserting a new work when none does. A
// work whose metadata is locked keeps all its fields untouched.
Result<std::int64_t> upsert_tmdb_item(Connection& conn, const model::TmdbMetadata& meta) {
  const std::string now = now_rfc3339();
  // Yields the holder's id and lock flag together, or nullopt when the entry is free, through a
  // cached prepared statement.
  auto lookup = [&]() -> Result<std::optional<std::pair<std::int64_t, bool>>> {
    CORVANA_TRY_ASSIGN(
        Statement stmt,
        conn.prepare_cached(
            "SELECT id, metadata_locked FROM media_items WHERE tmdb_id = ?1 AND media_type = ?2"));
    CORVANA_TRY(stmt.bind_all(meta.tmdb_id, meta.media_type));
    CORVANA_TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row) return std::nullopt;
    CORVANA_TRY_ASSIGN(std::int64_t found, stmt.get<std::int64_t>(0));
    CORVANA_TRY_ASSIGN(bool locked, stmt.get<bool>(1));
    return std::pair{found, locked};
  };
  CORVANA_TRY_ASSIGN(auto existing, common::context(lookup(), "查询 TMDB 作品是否已存在失败"));

  if (existing) {
    const auto [found, locked] = *existing;
    if (locked) return found;  // the user's confirmed work is never rewritten by a scan
    // A record without a poster keeps the stored one.
    CORVANA_TRY(common::context(
        conn.execute("UPDATE media_items SET imdb_id = ?2, title = ?3, original_title = ?4, "
                     "english_title = ?5, normalized_name = ?6, year = ?7, overview = ?8, "
                     "vote_average = ?9, runtime = ?10, genres = ?11, "
                     "production_countries = ?12, poster_path = COALESCE(?13, poster_path), "
                     "tmdb_synced_at = ?14, updated_at = ?14 WHERE id = ?1",
                     found, meta.imdb_id, meta.title, meta.original_title, meta.english_title,
                     meta.normalized_name, meta.year, meta.overview, meta.vote_average,
                     meta.runtime, meta.genres, meta.production_countries, meta.poster_path, now),
        "更新 TMDB 作品元数据失败"));
    return found;
  }

  // No work holds the entry, so a new row is inserted. metadata_locked is not set here and takes
  // the column's default. ?15 stamps the synced, created and updated times alike.
  CORVANA_TRY(common::context(
      conn.execute("INSERT INTO media_items (tmdb_id, imdb_id, media_type, title, original_title, "
                   "english_title, normalized_name, year, overview, vote_average, runtime, "
                   "genres, production_countries, poster_path, tmdb_synced_at, created_at, "
                   "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
                   "?14, ?15, ?15, ?15)",
                   meta.tmdb_id, meta.imdb_id, meta.media_type, meta.title, meta.original_title,
                   meta.english_title, meta.normalized_name, meta.year, meta.overview,
                   meta.vote_average, meta.runtime, meta.genres, meta.production_countries,
                   meta.poster_path, now),
      "插入 TMDB 作品失败"));
  // The rowid of the insert just run on this connection is the new work's id.
  return conn.last_insert_rowid();
}

// Decides, inside the caller's transaction, whether a re-scrape result is left alone, merged or
// applied. It returns which outcome happened, with the holder's id when merged.
Result<ApplyOrMerge> apply_match_or_merge(Transaction& tx, std::int64_t id,
                                          const model::TmdbMetadata& meta) {
  // The pass listed the work minutes ago; a match, confirmation or removal by the user since then
  // wins over what the pass found.
  CORVANA_TRY_ASSIGN(const bool open, still_rescrape_target(tx, id));
  if (!open) return ApplyOrMerge::left_alone();
  CORVANA_TRY_ASSIGN(auto holder, check_tmdb_occupancy(tx, meta.tmdb_id, meta.media_type));
  if (holder && *holder != id) {
    // The holder keeps its own metadata and confirmation; the work ceases to exist.
    CORVANA_TRY(merge_media_item(tx, id, *holder));
    return ApplyOrMerge::merged_into(*holder);
  }
  // Applies the result with metadata_locked set to false, so the match stays automatic and a later
  // reset to unmatched can still undo it.
  CORVANA_TRY(apply_tmdb_metadata(tx, id, meta, false));
  return ApplyOrMerge::applied();
}

// Runs the occupancy check in its own connection closure rather than a transaction, so a write
// that follows may find a different holder; apply_tmdb_metadata checks again for that reason.
Result<std::optional<std::int64_t>> with_conn_tmdb_occupancy(Db& db, std::int64_t tmdb_id,
                                                             std::string_view media_type) {
  return db.with_conn(
      [&](Connection& conn) { return check_tmdb_occupancy(conn, tmdb_id, media_type); });
}

// Handles the user's match: writes the metadata locked and replaces the credits with the record's
// list, both inside one transaction closure.
Status with_tx_apply_tmdb_match(Db& db, std::int64_t id, const model::TmdbMetadata& meta) {
  return db.with_tx([&](Transaction& tx) -> Status {
    CORVANA_TRY(apply_tmdb_metadata(tx, id, meta, true));
    return replace_credits(tx, id, meta.credits);
  });
}

// Inserts a placeholder work with title as both of its name arguments, then applies the record to
// it locked and replaces its credits, all three steps in one transaction closure. The apply still
// fails if another work already holds the entry.
Result<std::int64_t> with_tx_create_media_from_tmdb(Db& db, std::string_view media_type,
                                                    std::string_view title,
                                                    const model::TmdbMetadata& meta) {
  return db.with_tx([&](Transaction& tx) -> Result<std::int64_t> {
    CORVANA_TRY_ASSIGN(std::int64_t id,
                       insert_placeholder_item(tx, media_type, title, title, std::nullopt));
    CORVANA_TRY(apply_tmdb_metadata(tx, id, meta, true));
    CORVANA_TRY(replace_credits(tx, id, meta.credits));
    return id;
  });
}

// Runs the re-scrape decision and the credit write in one transaction closure, so they act on the
// same state.
Result<ApplyOrMerge> with_tx_apply_rescrape_match(Db& db, std::int64_t id,
                                                  const model::TmdbMetadata& meta) {
  return db.with_tx([&](Transaction& tx) -> Result<ApplyOrMerge> {
    CORVANA_TRY_ASSIGN(ApplyOrMerge outcome, apply_match_or_merge(tx, id, meta));
    // A re-scrape that brought no credits keeps the ones stored.
    if (outcome.kind != ApplyOrMerge::Kind::kLeftAlone && !meta.credits.empty()) {
      // After a merge the work no longer exists, so the credits go to the holder that absorbed it.
      // For example, work 9 merged into 7 writes its credits on 7.
      const std::int64_t owner =
          outcome.kind == ApplyOrMerge::Kind::kMergedInto ? outcome.into_id : id;
      CORVANA_TRY(replace_credits(tx, owner, meta.credits));
    }
    return outcome;
  });
}

}  // namespace corvana::db

// Moving, re-numbering and deleting one file record.
#include "db/manual_edit.hpp"

#include <fmt/format.h>

#include "db/media_items.hpp"

namespace corvana::db {

namespace {

// Shared by owner_of_existing and rebind_file, so an unknown file gives the same message from
// either check.
std::string missing_file(std::int64_t video_file_id) {
  return fmt::format("文件不存在：#{}", video_file_id);
}

// The file's work; an unknown file is an error of its own.
Result<std::int64_t> owner_of_existing(Connection& conn, std::int64_t video_file_id) {
  // file_owner answers none when no row has that id; here that becomes an error, and callers stop
  // before writing anything.
  CORVANA_TRY_ASSIGN(std::optional<std::int64_t> owner, file_owner(conn, video_file_id));
  if (!owner) return common::fail(missing_file(video_file_id));
  return *owner;
}

}  // namespace

void MoveFileResult::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("sourceMediaItemId", source_media_item_id);
  out.field("sourceRemainingTotal", source_remaining_total);
  out.field("sourceRemainingActive", source_remaining_active);
  out.end_object();
}

void DeleteFileResult::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("mediaItemId", media_item_id);
  out.field("remainingTotal", remaining_total);
  out.field("remainingActive", remaining_active);
  out.end_object();
}

Result<std::optional<std::int64_t>> file_owner(Connection& conn, std::int64_t video_file_id) {
  return common::context(
      conn.query_optional<std::int64_t>("SELECT media_item_id FROM video_files WHERE id = ?1",
                                        video_file_id),
      "查询文件所属作品失败");
}

Status rebind_file(Connection& conn, std::int64_t video_file_id, std::int64_t media_item_id,
                   std::optional<std::int64_t> episode_id) {
  // binding_locked is set to 1 on every call, and updated_at to now; changed is the number of rows
  // the UPDATE touched.
  CORVANA_TRY_ASSIGN(
      const std::int64_t changed,
      common::context(
          conn.execute("UPDATE video_files\n"
                       "SET media_item_id = ?2, episode_id = ?3, binding_locked = 1, "
                       "updated_at = ?4\n"
                       "WHERE id = ?1",
                       video_file_id, media_item_id, episode_id, now_rfc3339()),
          "重绑定 video_files 归属失败"));
  // Zero touched rows means no file row has that id.
  if (changed == 0) return common::fail(missing_file(video_file_id));
  return {};
}

Result<MoveFileResult> move_file_to_item(Transaction& tx, std::int64_t video_file_id,
                                         std::int64_t target_media_item_id,
                                         std::optional<std::uint32_t> season,
                                         std::optional<std::uint32_t> episode) {
  // The checks run in this order: the file, the target, then the numbers.
  CORVANA_TRY_ASSIGN(const std::int64_t source, owner_of_existing(tx, video_file_id));
  CORVANA_TRY_ASSIGN(const bool target_exists,
                     common::context(work_exists(tx, target_media_item_id), "校验目标作品失败"));
  if (!target_exists) {
    return common::fail(fmt::format("目标作品不存在：#{}", target_media_item_id));
  }
  // Example: season 2 with no episode fails here, after both existence checks and before any
  // episode is created.
  if (season.has_value() != episode.has_value()) {
    return common::fail("季号与集号须同时提供或同时省略");
  }
  // Left empty when both numbers are omitted, so rebind_file stores no episode for the file.
  std::optional<std::int64_t> episode_id;
  if (season) {
    CORVANA_TRY_ASSIGN(episode_id, ensure_episode(tx, target_media_item_id, *season, *episode));
  }
  CORVANA_TRY(rebind_file(tx, video_file_id, target_media_item_id, episode_id));
  // Counted after the rebind, so the moved file is no longer included: a source with 3 files
  // answers total 2. If target and source are the same work, the file is still counted.
  CORVANA_TRY_ASSIGN(const FileCounts left, count_item_files(tx, source));
  return MoveFileResult{source, left.total, left.active};
}

Result<std::int64_t> renumber_file(Transaction& tx, std::int64_t video_file_id,
                                   std::uint32_t season, std::uint32_t episode) {
  // The file's own work is both source and target, so only the episode changes; the binding is
  // still locked by rebind_file.
  CORVANA_TRY_ASSIGN(const std::int64_t work, owner_of_existing(tx, video_file_id));
  CORVANA_TRY_ASSIGN(const std::int64_t episode_id, ensure_episode(tx, work, season, episode));
  CORVANA_TRY(rebind_file(tx, video_file_id, work, episode_id));
  return episode_id;
}

Result<DeleteFileResult> remove_video_file(Transaction& tx, std::int64_t video_file_id) {
  // The owner is read before the delete, since afterwards the row that names it is gone.
  CORVANA_TRY_ASSIGN(const std::int64_t work, owner_of_existing(tx, video_file_id));
  CORVANA_TRY(common::context(
      tx->execute("DELETE FROM video_files WHERE id = ?1", video_file_id),
      "删除 video_files 记录失败"));
  // Example: a work with two active files and one of another status answers (2, 1) after one
  // active file is deleted.
  CORVANA_TRY_ASSIGN(const FileCounts left, count_item_files(tx, work));
  return DeleteFileResult{work, left.total, left.active};
}

Result<FileCounts> count_item_files(Connection& conn, std::int64_t media_item_id) {
  auto count = [&]() -> Result<FileCounts> {
    // SUM(status = 'active') adds 1 per active row; COALESCE turns the NULL that SUM gives over no
    // rows into 0. Example: statuses active, active and one other give (3, 2).
    CORVANA_TRY_ASSIGN(Statement stmt,
                       conn.prepare_cached("SELECT COUNT(*), COALESCE(SUM(status = 'active'), 0)\n"
                                           "FROM video_files WHERE media_item_id = ?1"));
    CORVANA_TRY(stmt.bind(1, media_item_id));
    CORVANA_TRY_ASSIGN(bool has_row, stmt.step());
    // An aggregate without GROUP BY returns one row even when nothing matches, so this branch only
    // guards against step reporting none.
    if (!has_row) return common::fail("Query returned no rows");
    FileCounts counts;
    CORVANA_TRY_ASSIGN(counts.total, stmt.get<std::int64_t>(0));
    CORVANA_TRY_ASSIGN(counts.active, stmt.get<std::int64_t>(1));
    return counts;
  };
  // All failures inside the lambda, prepare included, get this one context.
  return common::context(count(), "统计作品文件数失败");
}

Result<MoveFileResult> with_tx_move_video_file(Db& db, std::int64_t video_file_id,
                                               std::int64_t target_media_item_id,
                                               std::optional<std::uint32_t> season,
                                               std::optional<std::uint32_t> episode) {
  // The move and its recount run in one transaction, so the answered counts are read alongside the
  // move itself.
  return db.with_tx([&](Transaction& tx) {
    return move_file_to_item(tx, video_file_id, target_media_item_id, season, episode);
  });
}

Result<std::int64_t> with_tx_set_file_episode(Db& db, std::int64_t video_file_id,
                                              std::uint32_t season, std::uint32_t episode) {
  return db.with_tx(
      [&](Transaction& tx) { return renumber_file(tx, video_file_id, season, episode); });
}

Result<DeleteFileResult> with_tx_delete_video_file(Db& db, std::int64_t video_file_id) {
  // One transaction covers the owner check, the delete and the recount.
  return db.with_tx([&](Transaction& tx) { return remove_video_file(tx, video_file_id); });
}

}  // namespace corvana::db

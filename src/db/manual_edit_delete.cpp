// Deleting a work or one of its seasons. The schema's cascades remove what hangs on them inside
// the same transaction; people, images and exclusions are never removed here.
#include <fmt/format.h>

#include "db/exclusions.hpp"
#include "db/manual_edit.hpp"
#include "db/video_files.hpp"

namespace corvana::db {

// Writes the two counts as one object under the keys "remainingSeasons" and "orphanedFiles"; those
// keys are what readers of the JSON see, so renaming them changes the output.
void DeleteSeasonResult::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("remainingSeasons", remaining_seasons);
  out.field("orphanedFiles", orphaned_files);
  out.end_object();
}

// Runs in one transaction, so a failure while inserting an exclusion, or a delete that finds no
// work, rolls back every exclusion already inserted for this call.
Status with_tx_delete_media_item(Db& db, std::int64_t media_item_id, bool exclude_files) {
  return db.with_tx([&](Transaction& tx) -> Status {
    if (exclude_files) {
      // Every record, whatever its status, so the next scan does not rebuild the same card.
      CORVANA_TRY_ASSIGN(std::vector<ItemFileRow> files, files_of_item(tx, media_item_id));
      for (const ItemFileRow& f : files) {
        CORVANA_TRY(insert_exclusion(tx, f.library_root_id, f.relative_path, false));
      }
    }
    // The file list was read above, while the rows still name this work; execute answers how many
    // work rows it deleted.
    CORVANA_TRY_ASSIGN(
        const std::int64_t deleted,
        common::context(tx->execute("DELETE FROM media_items WHERE id = ?1", media_item_id),
                        "删除作品失败"));
    // Zero rows means no work had this id; returning the failure makes with_tx discard the
    // exclusions written above.
    if (deleted == 0) {
      return common::fail(fmt::format("作品不存在（可能已被移除）：#{}", media_item_id));
    }
    return {};
  });
}

// Ownership is checked before any write, so a season id belonging to another work is refused:
// season 7 of work 3 asked for under work 5 fails here and nothing is deleted or counted.
Result<DeleteSeasonResult> remove_season(Transaction& tx, std::int64_t media_item_id,
                                         std::int64_t season_id) {
  CORVANA_TRY_ASSIGN(
      auto owned,
      common::context(tx->query_optional<std::int64_t>(
                          "SELECT 1 FROM seasons WHERE id = ?1 AND media_item_id = ?2", season_id,
                          media_item_id),
                      "校验季归属失败"));
  if (!owned) return common::fail(fmt::format("该季不存在或不属于此作品：season #{}", season_id));

  // Counted before the deletion: afterwards their episode_id is already NULL.
  CORVANA_TRY_ASSIGN(const std::int64_t orphaned,
                     common::context(tx->query_one<std::int64_t>(
                                         "SELECT COUNT(*) FROM video_files vf\n"
                                         "JOIN episodes e ON e.id = vf.episode_id\n"
                                         "WHERE e.season_id = ?1",
                                         season_id),
                                     "统计季下文件数失败"));
  // The delete repeats the media_item_id condition, which the ownership check in the same
  // transaction has already confirmed.
  CORVANA_TRY(common::context(
      tx->execute("DELETE FROM seasons WHERE id = ?1 AND media_item_id = ?2", season_id,
                  media_item_id),
      "删除季失败"));
  // Counted after the delete, so the removed season is not included; removing a work's only season
  // answers 0.
  CORVANA_TRY_ASSIGN(const std::int64_t remaining,
                     common::context(tx->query_one<std::int64_t>(
                                         "SELECT COUNT(*) FROM seasons WHERE media_item_id = ?1",
                                         media_item_id),
                                     "统计剩余季数失败"));
  return DeleteSeasonResult{remaining, orphaned};
}

// A transactional wrapper: a failure anywhere in remove_season leaves the season and its episodes
// in place.
Result<DeleteSeasonResult> with_tx_delete_season(Db& db, std::int64_t media_item_id,
                                                 std::int64_t season_id) {
  return db.with_tx(
      [&](Transaction& tx) { return remove_season(tx, media_item_id, season_id); });
}

}  // namespace corvana::db

// Works (one film or one series each) with their season and episode skeleton, and every write that
// changes a work as a whole.
//
// media_items.cpp: the basic operations. A scan looks a work up by its local name and year
// (find_item_by_name_year) before it inserts a placeholder (insert_placeholder_item); files are
// bound to episodes made on demand (ensure_episode). The user confirms a match with
// set_metadata_locked; a confirmed work is left alone by scans, resets, clearing and re-scrapes.
// The merge reads user data and play states with get_user_data / get_play_state. Removing files in
// bulk (delete_files_with_orphans) also deletes the works it left without files. An operation
// handed a work id by its caller checks it with work_exists where a missing work must not pass
// unnoticed.
//
// media_items_metadata.cpp: a fetched metadata record reaches a work through upsert_tmdb_item
// (the scan), apply_tmdb_metadata (a manual match or a creation) or apply_match_or_merge (the
// re-scrape, which merges into the work that already holds the entry, and writes nothing when the
// user took the work over while the pass was looking it up). check_tmdb_occupancy answers which
// work holds an entry.
//
// media_items_merge.cpp: merge_media_item folds one work into another.
//
// media_items_reset.cpp: the resets to unmatched, the clearing of the index, and the re-scrape's
// list of targets with the write-back of the local name it parsed and the check, at store time,
// that a target still is one.
//
// Each operation takes the connection (or, where several writes must stand or fall together, the
// transaction) of the caller's closure; the with_conn_* / with_tx_* functions are the closures the
// commands and tasks run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "db/mod.hpp"
#include "model/tmdb.hpp"

namespace corvana::db {

// One row of user_data.
struct UserData {
  std::int64_t is_favorite = 0;           // non-zero: a favourite
  std::optional<double> user_rating{};    // the user's own rating
  std::optional<std::string> added_at{};  // when the user added the work
};

// One row of play_state.
struct PlayState {
  std::int64_t id = 0;                          // row id
  std::int64_t watched = 0;                     // non-zero: watched
  std::int64_t play_count = 0;                  // times played
  std::int64_t resume_position_ms = 0;          // where playback stopped
  std::optional<std::string> last_played_at{};  // when it was last played
};

// What the re-scrape did with a work: wrote the record onto it, merged it into the work that
// already held the record's entry, or left it alone because the user had taken it over (or it was
// gone) by the time the record came.
struct ApplyOrMerge {
  enum class Kind { kApplied, kMergedInto, kLeftAlone };

  static ApplyOrMerge applied() { return {Kind::kApplied, 0}; }
  static ApplyOrMerge merged_into(std::int64_t id) { return {Kind::kMergedInto, id}; }
  static ApplyOrMerge left_alone() { return {Kind::kLeftAlone, 0}; }

  Kind kind = Kind::kApplied;  // what happened
  std::int64_t into_id = 0;    // kMergedInto: the work that received it

  bool operator==(const ApplyOrMerge&) const = default;
};

// One unmatched work the re-scrape looks up again.
struct RescrapeTarget {
  std::int64_t id = 0;                 // the work
  std::string normalized_name{};       // its local name
  std::optional<std::int32_t> year{};  // its year
  bool is_episodic = false;            // it has at least one season row
  std::string representative_rel{};    // relative path of its active file with the lowest id
};

// --- Works, seasons and episodes ---------------------------------------------------------------

// A new unmatched, unconfirmed work, created at the transaction's time; answers its id.
Result<std::int64_t> insert_placeholder_item(Transaction& tx, std::string_view media_type,
                                             std::string_view title,
                                             std::string_view normalized_name,
                                             std::optional<std::int32_t> year);
// The oldest work with exactly this local name and year (no year matches only works without one).
Result<std::optional<std::int64_t>> find_item_by_name_year(Connection& conn,
                                                           std::string_view normalized_name,
                                                           std::optional<std::int32_t> year);
// True when a work has this id.
Result<bool> work_exists(Connection& conn, std::int64_t id);
// The work's local name, or none when no work has this id.
Result<std::optional<std::string>> get_normalized_name(Connection& conn, std::int64_t id);
// Sets or clears the confirmation; a missing work is an error.
Status set_metadata_locked(Connection& conn, std::int64_t id, bool locked);
// The id of the work's episode with these numbers, creating the season and the episode if needed.
Result<std::int64_t> ensure_episode(Connection& conn, std::int64_t media_item_id,
                                    std::uint32_t season_number, std::uint32_t episode_number);
Result<std::optional<UserData>> get_user_data(Connection& conn, std::int64_t media_item_id);
// The play state of one episode, or with no episode the work's own row.
Result<std::optional<PlayState>> get_play_state(Connection& conn, std::int64_t media_item_id,
                                                std::optional<std::int64_t> episode_id);
// Steps a bound "DELETE FROM video_files … RETURNING media_item_id" to its end: answers the number
// of file rows deleted and adds the work of each to `works`.
Result<std::int64_t> step_file_delete(Statement& stmt, std::vector<std::int64_t>& works);
// Deletes each of `works` (ids may repeat) that has no video_files row left, with its seasons,
// episodes, user data, play state and credits by cascade. Failure: "清理孤儿 media_items 失败".
Status delete_works_left_without_files(Connection& conn, std::span<const std::int64_t> works);

// Removes file rows in bulk: runs `delete_files`, a "DELETE FROM video_files … RETURNING
// media_item_id", with `args` bound to ?1, ?2, …, then deletes the works whose last file row it
// took. A work that had no file row before is left alone: it may be a confirmed card the user keeps
// for a file still to come. Answers the number of file rows deleted; a failure of the file delete
// comes with `delete_failure` over it.
template <class... A>
Result<std::int64_t> delete_files_with_orphans(Connection& conn, std::string_view delete_files,
                                               std::string_view delete_failure,
                                               const A&... args) {
  std::vector<std::int64_t> works;
  auto deleted = [&]() -> Result<std::int64_t> {
    CORVANA_TRY_ASSIGN(Statement stmt, conn.prepare_cached(delete_files));
    CORVANA_TRY(stmt.bind_all(args...));
    return step_file_delete(stmt, works);
  }();
  CORVANA_TRY_ASSIGN(const std::int64_t count,
                     common::context(std::move(deleted), std::string(delete_failure)));
  CORVANA_TRY(delete_works_left_without_files(conn, works));
  return count;
}

Result<std::optional<std::string>> with_conn_normalized_name(Db& db, std::int64_t id);

// --- Applying metadata ---------------------------------------------------------------------------

// The work that holds the entry (tmdb_id, media_type), or none.
Result<std::optional<std::int64_t>> check_tmdb_occupancy(Connection& conn, std::int64_t tmdb_id,
                                                         std::string_view media_type);
// Writes the record onto the work (poster included, even when absent) with this confirmation.
// Fails when another work holds the entry or the work is gone.
Status apply_tmdb_metadata(Connection& conn, std::int64_t id, const model::TmdbMetadata& meta,
                           bool metadata_locked);
// The work holding the record's entry, refreshed unless confirmed, or a new work; answers its id.
Result<std::int64_t> upsert_tmdb_item(Connection& conn, const model::TmdbMetadata& meta);
// Writes the record onto the work unconfirmed, or merges the work into the holder of its entry;
// writes nothing when the work is no longer a re-scrape target (still_rescrape_target).
Result<ApplyOrMerge> apply_match_or_merge(Transaction& tx, std::int64_t id,
                                          const model::TmdbMetadata& meta);

Result<std::optional<std::int64_t>> with_conn_tmdb_occupancy(Db& db, std::int64_t tmdb_id,
                                                             std::string_view media_type);
// The user's match: the record, confirmed, with its credits (an empty list clears them).
Status with_tx_apply_tmdb_match(Db& db, std::int64_t id, const model::TmdbMetadata& meta);
// A new confirmed work for the record; answers its id.
Result<std::int64_t> with_tx_create_media_from_tmdb(Db& db, std::string_view media_type,
                                                    std::string_view title,
                                                    const model::TmdbMetadata& meta);
// The re-scrape's match; credits are replaced only when the record brings some and the work was
// not left alone.
Result<ApplyOrMerge> with_tx_apply_rescrape_match(Db& db, std::int64_t id,
                                                  const model::TmdbMetadata& meta);

// --- Merging
// ---------------------------------------------------------------------------------------

// Moves the source's episodes, files, play states and user data to the target and deletes the
// source. The target's own row is not written. A missing target is refused.
Status merge_media_item(Transaction& tx, std::int64_t source_id, std::int64_t target_id);
Status with_tx_merge_media(Db& db, std::int64_t from_id, std::int64_t into_id);

// --- Resets, clearing and the re-scrape list -----------------------------------------------------

// Deletes every unconfirmed work with everything that hangs on it.
Status clear_unlocked_items(Connection& conn);
// Turns the listed matched, unconfirmed works back into unmatched ones; answers how many.
Result<std::int64_t> reset_item_match(Connection& conn, std::span<const std::int64_t> ids);
// The same for every matched, unconfirmed work.
Result<std::int64_t> reset_unconfirmed_items(Connection& conn);
// Stores the local name and year parsed by the re-scrape, if the work is still unmatched and
// unconfirmed.
Status write_back_local_name(Connection& conn, std::int64_t id, std::string_view name,
                             std::optional<std::int32_t> year);
// True while the work exists, is unmatched and unconfirmed: the re-scrape may still write its match
// onto it (a file bound by hand keeps its binding and its flag through the match or merge).
Result<bool> still_rescrape_target(Connection& conn, std::int64_t id);
// Unmatched, unconfirmed works with an active file, oldest first (the test still_rescrape_target
// and write_back_local_name make too).
Result<std::vector<RescrapeTarget>> list_rescrape_targets(Connection& conn);

Result<std::int64_t> with_tx_reset_to_unmatched(Db& db, std::span<const std::int64_t> ids);
Result<std::int64_t> with_tx_reset_unconfirmed(Db& db);
Status with_tx_write_back_local_name(Db& db, std::int64_t id, std::string_view name,
                                     std::optional<std::int32_t> year);
Result<std::vector<RescrapeTarget>> with_conn_rescrape_targets(Db& db);

}  // namespace corvana::db

// The user's corrections of the catalogue: one transaction per command, nothing on disk touched.
//
// manual_edit.cpp: one file at a time. move_file_to_item binds a file to another work (and
// optionally to a season and episode there), renumber_file gives it another episode of its own
// work, remove_video_file deletes its record. Each marks the file's binding as set by hand, and
// the move and the deletion answer how many files the work that lost the file still has
// (count_item_files), so the page can offer to delete a work left without files.
//
// manual_edit_delete.cpp: with_tx_delete_media_item removes a work with everything that hangs on
// it (optionally excluding its files from later scans first); remove_season removes one season
// and leaves its files to the work.
//
// manual_edit_episodes.cpp: set_item_episodic switches a work between film and series;
// resplit_by_filename binds the work's active files to the episodes their names give, leaving
// files bound by hand alone.
//
// Each operation takes the transaction of the caller's closure; the with_tx_* functions run one
// in its own transaction.
#pragma once

#include <cstdint>
#include <optional>

#include "common/error.hpp"
#include "common/json.hpp"
#include "db/mod.hpp"

namespace corvana::db {

// The files of a work.
struct FileCounts {
  std::int64_t total = 0;   // every status
  std::int64_t active = 0;  // status "active"

  bool operator==(const FileCounts&) const = default;
};

// The answer of a move: what is left of the work the file came from.
struct MoveFileResult {
  std::int64_t source_media_item_id = 0;   // the work the file belonged to
  std::int64_t source_remaining_total = 0;   // its files after the move, any status
  std::int64_t source_remaining_active = 0;  // of those, the active ones

  // {"sourceMediaItemId","sourceRemainingTotal","sourceRemainingActive"}
  void write_json(common::JsonWriter& out) const;

  bool operator==(const MoveFileResult&) const = default;
};

// The answer of a file record's deletion.
struct DeleteFileResult {
  std::int64_t media_item_id = 0;     // the work the file belonged to
  std::int64_t remaining_total = 0;   // its files after the deletion, any status
  std::int64_t remaining_active = 0;  // of those, the active ones

  // {"mediaItemId","remainingTotal","remainingActive"}
  void write_json(common::JsonWriter& out) const;

  bool operator==(const DeleteFileResult&) const = default;
};

// The answer of a season's deletion.
struct DeleteSeasonResult {
  std::int64_t remaining_seasons = 0;  // seasons the work has afterwards
  std::int64_t orphaned_files = 0;     // file records, any status, that lost their episode

  // {"remainingSeasons","orphanedFiles"}
  void write_json(common::JsonWriter& out) const;

  bool operator==(const DeleteSeasonResult&) const = default;
};

// The answer of a re-split; the three add up to the work's active files.
struct ResplitResult {
  std::int64_t reassigned = 0;      // bound to the episode their name gives
  std::int64_t skipped_locked = 0;  // left alone: bound by hand
  std::int64_t unparsed = 0;        // their name gives no episode; binding kept

  // {"reassigned","skippedLocked","unparsed"}
  void write_json(common::JsonWriter& out) const;

  bool operator==(const ResplitResult&) const = default;
};

// --- Files -------------------------------------------------------------------------------------------

// The work of the file, or none.
Result<std::optional<std::int64_t>> file_owner(Connection& conn, std::int64_t video_file_id);
// Binds the file to the work and episode (none: no episode) and marks the binding as set by hand.
Status rebind_file(Connection& conn, std::int64_t video_file_id, std::int64_t media_item_id,
                   std::optional<std::int64_t> episode_id);
// Season and episode must come together or not at all; they are created under the target when
// missing. The target's media type is left as it is.
Result<MoveFileResult> move_file_to_item(Transaction& tx, std::int64_t video_file_id,
                                         std::int64_t target_media_item_id,
                                         std::optional<std::uint32_t> season,
                                         std::optional<std::uint32_t> episode);
// Binds the file to that episode of its own work, created when missing; answers the episode id.
Result<std::int64_t> renumber_file(Transaction& tx, std::int64_t video_file_id,
                                   std::uint32_t season, std::uint32_t episode);
// Deletes the file's record only; the work stays with its seasons and episodes.
Result<DeleteFileResult> remove_video_file(Transaction& tx, std::int64_t video_file_id);
// A work without files, or an unknown id, gives (0, 0).
Result<FileCounts> count_item_files(Connection& conn, std::int64_t media_item_id);

Result<MoveFileResult> with_tx_move_video_file(Db& db, std::int64_t video_file_id,
                                               std::int64_t target_media_item_id,
                                               std::optional<std::uint32_t> season,
                                               std::optional<std::uint32_t> episode);
Result<std::int64_t> with_tx_set_file_episode(Db& db, std::int64_t video_file_id,
                                              std::uint32_t season, std::uint32_t episode);
Result<DeleteFileResult> with_tx_delete_video_file(Db& db, std::int64_t video_file_id);

// --- Works and seasons --------------------------------------------------------------------------------

// Deletes the work with its files, seasons, episodes, play state, user data and credits; with
// `exclude_files` every file record's path is first excluded from later scans of its root.
Status with_tx_delete_media_item(Db& db, std::int64_t media_item_id, bool exclude_files);
// Deletes one season of the work; its files keep the work and lose their episode.
Result<DeleteSeasonResult> remove_season(Transaction& tx, std::int64_t media_item_id,
                                         std::int64_t season_id);
Result<DeleteSeasonResult> with_tx_delete_season(Db& db, std::int64_t media_item_id,
                                                 std::int64_t season_id);

// --- Episode structure ------------------------------------------------------------------------------

// To series: only the media type changes. To film: every file loses its episode and is marked as
// bound by hand, and the seasons go with their episodes and per-episode play state.
Status set_item_episodic(Transaction& tx, std::int64_t media_item_id, bool episodic);
// Binds each active file not bound by hand to the episode its name gives; a film that gains an
// episode becomes a series.
Result<ResplitResult> resplit_by_filename(Transaction& tx, std::int64_t media_item_id);

Status with_tx_set_episodic(Db& db, std::int64_t media_item_id, bool episodic);
Result<ResplitResult> with_tx_resplit_episodes(Db& db, std::int64_t media_item_id);

}  // namespace corvana::db

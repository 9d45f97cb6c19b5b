// The rows of video_files: one per video file or disc unit a scan found.
//
// The scanner's side (video_files.cpp), in the order a scan calls it: for every candidate
// with_conn_dirty_check looks the stored row up (a scan of a whole root reads all of them once
// with read_dirty_check_rows instead). A new candidate is bound to a known work with
// with_conn_find_bound_item (match_existing_item: the single work of the active files in its
// folder and below, else the work of the same local name and year; a scan writing a batch of
// files asks folder_works and bind_to_known_work itself), possibly looked up online,
// and stored with with_tx_save_new_file together with its work, credits, season and episode. An
// unchanged file that was missing or replaced is made active again (with_tx_mark_active); a
// changed one gets its size, time and probe facts rewritten (with_tx_update_changed_file). After
// the walk of a whole root, with_conn_active_files lists what should have been seen, and the
// files not seen are marked with with_tx_mark_missing / with_tx_mark_replaced. The user removes
// replaced versions with with_tx_cleanup_files.
//
// The readers' side (video_file_locations.cpp): where a stored file lies (locate_*), the flat
// list of files of the file-list view, and the files of one work for the deletion of a work.
//
// Every write sets updated_at to the current time; only the insert sets created_at. The scanner
// never writes binding_locked.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"
#include "db/mod.hpp"
#include "model/media_probe.hpp"
#include "model/parsed_name.hpp"
#include "model/scan_candidate.hpp"
#include "model/tmdb.hpp"

namespace corvana::db {

// --- Records of the scanner's side ---------------------------------------------------------------

// The values of a new file row.
struct NewVideoFile {
  std::int64_t media_item_id = 0;          // the work the file belongs to
  std::optional<std::int64_t> episode_id{};  // the episode, or none for a file of the whole work
  std::int64_t library_root_id = 0;        // the root the file was found under
  std::string relative_path{};               // below the root, "\" between components
  std::string file_name{};                   // the file name; a disc unit's folder name
  std::int64_t file_size = 0;              // bytes
  std::int64_t file_mtime = 0;             // seconds since 1970 UTC
  std::optional<std::string> container{};    // a disc unit's kind ("bdmv", "dvd", "iso"), else none
  const model::MediaProbe* probe = nullptr;  // the file's media attributes, when it was probed;
                                             // its container stands in for the one above
  std::string_view written_at{};             // created_at and updated_at (now_rfc3339's form)
};

// What the scan compares a candidate with.
struct DirtyCheckRow {
  std::int64_t id = 0;                     // the file's row id
  std::optional<std::int64_t> file_size{};   // stored size in bytes
  std::optional<std::int64_t> file_mtime{};  // stored modification time, seconds since 1970
  std::string status{};                      // "active", "missing" or "replaced"

  bool operator==(const DirtyCheckRow&) const = default;
};

// One active file of a root, as the end of a whole-root scan reads it.
struct ActiveFileRow {
  std::int64_t id = 0;             // the file's row id
  std::string relative_path{};       // below the root
  std::int64_t media_item_id = 0;  // its work
  std::string title{};               // the work's title

  bool operator==(const ActiveFileRow&) const = default;
};

// The answer of the new-file transaction.
struct SavedNewFile {
  std::int64_t media_item_id = 0;  // the work the file belongs to
  // A row of the same root and relative path existed already (another scan stored it since the
  // lookup); nothing was written, and the scan counts the file as unchanged.
  bool already_stored = false;

  bool operator==(const SavedNewFile&) const = default;
};

// A work among the root's active files in one folder and below, with its year.
struct FolderWork {
  std::int64_t media_item_id = 0;      // the work
  std::optional<std::int64_t> year{};  // its year

  bool operator==(const FolderWork&) const = default;
};

// Everything the scanner hands to the new-file transaction.
struct NewFileInput {
  std::int64_t library_root_id = 0;                 // the root being scanned
  const model::ScanCandidate* candidate = nullptr;  // the file found by the walk; required
  const model::ParsedName* parsed = nullptr;        // its parsed name; required
  std::optional<std::int64_t> bound_item{};           // the work with_conn_find_bound_item found
  // bound_item was found inside the same transaction, so it still exists: it is not checked again.
  bool bound_in_transaction = false;
  // The caller knows that no row of this path exists (a scan whose copy of the root's rows still
  // answers exactly, nobody else having written since it read them): the check for one is spared.
  bool known_unstored = false;
  const model::TmdbMetadata* metadata = nullptr;    // the online lookup's record, if any
  const model::MediaProbe* probe = nullptr;         // the probe's facts, if any
};

// --- Records of the readers' side ----------------------------------------------------------------

// Where a stored file lies: the root's folder and the path below it.
struct PlayLocation {
  std::string current_path{};   // absolute folder of the library root
  std::string relative_path{};  // below the root, "\" between components

  bool operator==(const PlayLocation&) const = default;
};

// One stored file of the file list.
struct VideoFileRow {
  std::int64_t id = 0;                    // the file's row id
  std::int64_t media_item_id = 0;         // its work
  std::string title{};                      // the work's title
  std::string relative_path{};              // below the root
  std::optional<std::string> file_name{};   // the file name
  std::optional<std::int64_t> file_size{};  // bytes
  std::string status{};                     // "active", "missing" or "replaced"

  // {"id","mediaItemId","title","relativePath","fileName","fileSize","status"}
  void write_json(common::JsonWriter& out) const;

  bool operator==(const VideoFileRow&) const = default;
};

// One file of a work, with its root's folder, as the deletion of the work reads it.
struct ItemFileRow {
  std::int64_t id = 0;               // the file's row id
  std::int64_t library_root_id = 0;  // its root
  std::string current_path{};          // the root's folder
  std::string relative_path{};         // below the root
  std::string status{};                // "active", "missing" or "replaced"
  std::int64_t media_item_id = 0;    // its work
  std::string title{};                 // the work's title

  bool operator==(const ItemFileRow&) const = default;
};

// --- Scanner's operations on the connection --------------------------------------------------------

Result<std::int64_t> insert_video_file(Connection& conn, const NewVideoFile& file);
Status mark_file_active(Connection& conn, std::int64_t id);
// Each answers the number of ids given, whether or not each still names a row.
Result<std::int64_t> mark_file_missing(Connection& conn, std::span<const std::int64_t> ids);
Result<std::int64_t> mark_file_replaced(Connection& conn, std::span<const std::int64_t> ids);
// New size and time; the file becomes active.
Status update_file_physical(Connection& conn, std::int64_t id, std::int64_t file_size,
                            std::int64_t file_mtime);
// Overwrites every probe column, with NULL where the probe has no value.
Status update_file_media(Connection& conn, std::int64_t id, const model::MediaProbe& probe);
Result<std::optional<DirtyCheckRow>> dirty_check_lookup(Connection& conn, std::int64_t root_id,
                                                        std::string_view relative_path);
// The dirty-check row of every file of the root, whatever its status, in no particular order,
// each handed to `each` with its relative path: a scan of a whole root reads them once instead of
// asking dirty_check_lookup file by file. Failure: "脏检查查询失败".
Status read_dirty_check_rows(
    Connection& conn, std::int64_t root_id,
    const std::function<void(std::string_view relative_path, const DirtyCheckRow& row)>& each);
// The distinct works of the root's active files in `folder` and below, at most two of them (two
// already decide against the folder). Failure: "查询同子目录绑定作品失败".
Result<std::vector<FolderWork>> folder_works(Connection& conn, std::int64_t root_id,
                                             std::string_view folder);
// The known work a new file belongs to: the work of its folder's works when there is exactly one
// (none are given for a file at the top of the root) and its year does not disagree with the
// file's, else the work of the same local name and year.
Result<std::optional<std::int64_t>> bind_to_known_work(Connection& conn,
                                                       std::span<const FolderWork> folder,
                                                       const model::ParsedName& parsed);
// The known work a new file of `folder` belongs to, by folder and then by name and year.
Result<std::optional<std::int64_t>> match_existing_item(Connection& conn, std::int64_t root_id,
                                                        std::string_view folder,
                                                        const model::ParsedName& parsed);
Result<std::vector<ActiveFileRow>> active_files_of_root(Connection& conn, std::int64_t root_id);
// Deletes those of the listed rows whose status is still "replaced"; answers the number deleted.
Result<std::int64_t> delete_files_by_ids(Connection& conn, std::span<const std::int64_t> ids);
// The new-file transaction's body (see with_tx_save_new_file).
Result<SavedNewFile> save_new_file(Transaction& tx, const NewFileInput& input);

// The folder of a stored relative path: everything before its last "\" ("" for a root-level file).
std::string_view folder_of(std::string_view relative_path);

// --- Scanner's wrappers ------------------------------------------------------------------------------

Result<std::optional<DirtyCheckRow>> with_conn_dirty_check(Db& db, std::int64_t root_id,
                                                           const model::ScanCandidate& candidate);
Result<std::optional<std::int64_t>> with_conn_find_bound_item(
    Db& db, std::int64_t root_id, const model::ScanCandidate& candidate,
    const model::ParsedName& parsed);
// Stores the new file with its work (the bound work, the record's work or a new placeholder),
// the record's credits, its season and episode and its probe facts, all or nothing. When the
// root already holds a row of that path nothing is written; a bound work that no longer exists
// counts as none.
Result<SavedNewFile> with_tx_save_new_file(Db& db, const NewFileInput& input);
Status with_tx_mark_active(Db& db, std::int64_t id);
Status with_tx_update_changed_file(Db& db, std::int64_t id, std::int64_t file_size,
                                   std::int64_t file_mtime, const model::MediaProbe* probe);
Result<std::vector<ActiveFileRow>> with_conn_active_files(Db& db, std::int64_t root_id);
Result<std::int64_t> with_tx_mark_missing(Db& db, std::span<const std::int64_t> ids);
Result<std::int64_t> with_tx_mark_replaced(Db& db, std::span<const std::int64_t> ids);
Result<std::int64_t> with_tx_cleanup_files(Db& db, std::span<const std::int64_t> ids);

// --- Readers -------------------------------------------------------------------------------------------

// Any file, whatever its status.
Result<std::optional<PlayLocation>> locate_file(Connection& conn, std::int64_t id);
// The active file of the work (episode files included) with the highest quality rank, ties by
// file name; none without an active file.
Result<std::optional<PlayLocation>> locate_item_default(Connection& conn, std::int64_t media_item_id);
// The same among the active files of one episode.
Result<std::optional<PlayLocation>> locate_episode_default(Connection& conn,
                                                           std::int64_t episode_id);
// Every file of one root (or of every root), in byte order of relative paths.
Result<std::vector<VideoFileRow>> list_video_file_rows(Connection& conn,
                                                       std::optional<std::int64_t> root_id);
// Every file of a work, whatever its status; runs inside the caller's transaction.
Result<std::vector<ItemFileRow>> files_of_item(Connection& conn, std::int64_t media_item_id);

Result<std::optional<PlayLocation>> with_conn_locate_file(Db& db, std::int64_t id);
Result<std::optional<PlayLocation>> with_conn_locate_item(Db& db, std::int64_t media_item_id);
Result<std::optional<PlayLocation>> with_conn_locate_episode(Db& db, std::int64_t episode_id);
Result<std::vector<VideoFileRow>> with_conn_list_video_files(Db& db,
                                                             std::optional<std::int64_t> root_id);

}  // namespace corvana::db

// The scanner's reads and writes on video_files, and the new-file transaction.
#include "db/video_files.hpp"

#include <cstdint>

#include "db/credits.hpp"
#include "db/media_items.hpp"
#include "db/rows.hpp"

namespace corvana::db {

namespace {

// Sets one status on every listed row with one timestamp; the statement is prepared once.
Result<std::int64_t> mark_files(Connection& conn, std::span<const std::int64_t> ids,
                                std::string_view sql, std::string_view failure) {
  // One timestamp is taken before the loop, so every row marked in one call gets the same
  // updated_at.
  const std::string now = now_rfc3339();
  // Prepared once; rerun resets the handle and rebinds ?1 and ?2 for each id.
  CORVANA_TRY_ASSIGN(Statement stmt, conn.prepare_cached(sql));
  for (const std::int64_t id : ids) {
    // The first failing id ends the loop with `failure` over its error; whether earlier updates
    // stand is up to the enclosing transaction.
    CORVANA_TRY(common::context(stmt.rerun(id, now), std::string(failure)));
  }
  // The count is the number of ids handed in, each run once; three ids give 3.
  return static_cast<std::int64_t>(ids.size());
}

// The columns id, file_size, file_mtime, status of the current row, in that order from column 0.
Status read_dirty_check_row(const Statement& stmt, DirtyCheckRow& row) {
  CORVANA_TRY_ASSIGN(row.id, stmt.get<std::int64_t>(0));
  // Size and mtime read NULL as empty; a NULL id or status is a read error.
  CORVANA_TRY_ASSIGN(row.file_size, stmt.get<std::optional<std::int64_t>>(1));
  CORVANA_TRY_ASSIGN(row.file_mtime, stmt.get<std::optional<std::int64_t>>(2));
  CORVANA_TRY_ASSIGN(row.status, stmt.get<std::string>(3));
  return {};
}

}  // namespace

// Paths use "\" as the separator: "Movies\Old\a.mkv" gives "Movies\Old", and a path with no "\"
// gives an empty folder, which match_existing_item takes as no folder to look in.
std::string_view folder_of(std::string_view relative_path) {
  const std::size_t last = relative_path.rfind('\\');
  return last == std::string_view::npos ? std::string_view{} : relative_path.substr(0, last);
}

Result<std::int64_t> insert_video_file(Connection& conn, const NewVideoFile& file) {
  // The media attributes go in with the row, rather than in an update of it: a first scan writes
  // thousands of these in a row. Without a probe they stay NULL, track lists included.
  static const model::MediaProbe kNotProbed{};
  const model::MediaProbe& probe = file.probe ? *file.probe : kNotProbed;
  // The track lists are filled only when there is a probe, so without one they bind as NULL rather
  // than as the JSON of an empty list.
  std::optional<std::string> audio;
  std::optional<std::string> subtitles;
  if (file.probe) {
    audio = model::audio_tracks_json(probe.audio_tracks);
    subtitles = model::subtitle_tracks_json(probe.subtitle_tracks);
  }
  // ?19 fills both created_at and updated_at, and status is always 'active' on insert; the
  // container is the probe's when there is one, otherwise the one the caller passed.
  CORVANA_TRY(common::context(
      conn.execute("INSERT INTO video_files\n"
                   "(media_item_id, episode_id, library_root_id, relative_path, file_name,\n"
                   "file_size, file_mtime, container, duration_ms, width, height,\n"
                   "quality_label, quality_rank, video_codec, hdr_format, bitrate, audio_tracks,\n"
                   "subtitle_tracks, status, created_at, updated_at)\n"
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16,\n"
                   "?17, ?18, 'active', ?19, ?19)",
                   file.media_item_id, file.episode_id, file.library_root_id, file.relative_path,
                   file.file_name, file.file_size, file.file_mtime,
                   file.probe ? probe.container : file.container, probe.duration_ms, probe.width,
                   probe.height, probe.quality_label, probe.quality_rank, probe.video_codec,
                   probe.hdr_format, probe.bitrate, audio, subtitles, file.written_at),
      "插入 video_files 失败"));
  // Read right after the insert on the same connection, this is the id of the new row.
  return conn.last_insert_rowid();
}

Status mark_file_active(Connection& conn, std::int64_t id) {
  CORVANA_TRY(common::context(
      conn.execute("UPDATE video_files SET status = 'active', updated_at = ?2 WHERE id = ?1", id,
                   now_rfc3339()),
      "复位 video_files.status=active 失败"));
  return {};
}

Result<std::int64_t> mark_file_missing(Connection& conn, std::span<const std::int64_t> ids) {
  return mark_files(conn, ids,
                    "UPDATE video_files SET status = 'missing', updated_at = ?2 WHERE id = ?1",
                    "标记 video_files.status=missing 失败");
}

Result<std::int64_t> mark_file_replaced(Connection& conn, std::span<const std::int64_t> ids) {
  return mark_files(conn, ids,
                    "UPDATE video_files SET status = 'replaced', updated_at = ?2 WHERE id = ?1",
                    "标记 video_files.status=replaced 失败");
}

// Status is set back to 'active' with the new size and mtime, so a row marked missing becomes
// active again when its file is seen changed.
Status update_file_physical(Connection& conn, std::int64_t id, std::int64_t file_size,
                            std::int64_t file_mtime) {
  CORVANA_TRY(common::context(
      conn.execute("UPDATE video_files\n"
                   "SET file_size = ?2, file_mtime = ?3, status = 'active', updated_at = ?4\n"
                   "WHERE id = ?1",
                   id, file_size, file_mtime, now_rfc3339()),
      "更新 video_files 物理属性失败"));
  return {};
}

// The media columns are rewritten from the probe; file_size, file_mtime and status are left as
// they are, and the track lists are always written here, even when empty.
Status update_file_media(Connection& conn, std::int64_t id, const model::MediaProbe& probe) {
  // The writer cannot fail: invalid UTF-8 in a codec or language becomes U+FFFD.
  const std::string audio = model::audio_tracks_json(probe.audio_tracks);
  const std::string subtitles = model::subtitle_tracks_json(probe.subtitle_tracks);
  CORVANA_TRY(common::context(
      conn.execute("UPDATE video_files SET\n"
                   "container = ?2, duration_ms = ?3, width = ?4, height = ?5,\n"
                   "quality_label = ?6, quality_rank = ?7, video_codec = ?8, hdr_format = ?9,\n"
                   "bitrate = ?10, audio_tracks = ?11, subtitle_tracks = ?12, updated_at = ?13\n"
                   "WHERE id = ?1",
                   id, probe.container, probe.duration_ms, probe.width, probe.height,
                   probe.quality_label, probe.quality_rank, probe.video_codec, probe.hdr_format,
                   probe.bitrate, audio, subtitles, now_rfc3339()),
      "更新 video_files 媒体属性失败"));
  return {};
}

// Looks up one file by root and relative path; only the first matching row is read.
Result<std::optional<DirtyCheckRow>> dirty_check_lookup(Connection& conn, std::int64_t root_id,
                                                        std::string_view relative_path) {
  auto read = [&]() -> Result<std::optional<DirtyCheckRow>> {
    CORVANA_TRY_ASSIGN(Statement stmt,
                       conn.prepare_cached("SELECT id, file_size, file_mtime, status FROM video_files\n"
                                           "WHERE library_root_id = ?1 AND relative_path = ?2"));
    // bind_all copies the path text, so the caller's view need not outlive the statement.
    CORVANA_TRY(stmt.bind_all(root_id, relative_path));
    CORVANA_TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row) return std::optional<DirtyCheckRow>{};
    DirtyCheckRow row;
    CORVANA_TRY(read_dirty_check_row(stmt, row));
    return std::optional<DirtyCheckRow>(std::move(row));
  };
  // Prepare, bind, step and read errors all pass through this one context, since all of them
  // happen inside the lambda.
  return common::context(read(), "脏检查查询失败");
}

// Streams every file of a root to `each`, one DirtyCheckRow reused from row to row. The path view
// comes from text(4) and is valid only until the next step, and the row is overwritten on the next
// step, so `each` must copy anything it keeps.
Status read_dirty_check_rows(
    Connection& conn, std::int64_t root_id,
    const std::function<void(std::string_view relative_path, const DirtyCheckRow& row)>& each) {
  auto read = [&]() -> Status {
    CORVANA_TRY_ASSIGN(Statement stmt,
                       conn.prepare_cached("SELECT id, file_size, file_mtime, status,\n"
                                           "relative_path FROM video_files\n"
                                           "WHERE library_root_id = ?1"));
    CORVANA_TRY(stmt.bind(1, root_id));
    DirtyCheckRow row;
    while (true) {
      CORVANA_TRY_ASSIGN(bool has_row, stmt.step());
      if (!has_row) return {};
      CORVANA_TRY(read_dirty_check_row(stmt, row));
      // `each` returns nothing and cannot stop the walk; every row of the root is visited unless a
      // step or read fails.
      each(stmt.text(4), row);
    }
  };
  return common::context(read(), "脏检查查询失败");
}

Result<std::vector<FolderWork>> folder_works(Connection& conn, std::int64_t root_id,
                                             std::string_view folder) {
  // The range on the unique key (root, path) holds exactly the paths that begin with the folder's
  // bytes followed by "\" ("]" is the byte after "\"), compared byte for byte, so Movies\Old never
  // matches movies\old and "%", "_" or "|" in a name are plain characters. The unary "+" keeps the
  // planner on that range rather than on every active file of the root.
  CORVANA_TRY_ASSIGN(Statement stmt,
                     conn.prepare_cached("SELECT DISTINCT vf.media_item_id, mi.year\n"
                                         "FROM video_files vf\n"
                                         "JOIN media_items mi ON mi.id = vf.media_item_id\n"
                                         "WHERE vf.library_root_id = ?1 AND +vf.status = 'active'\n"
                                         "AND vf.relative_path >= ?2 || '\\'\n"
                                         "AND vf.relative_path < ?2 || ']'"));
  // Both bounds use the same ?2. For folder "Movies\Old" the range runs from "Movies\Old\" up to
  // "Movies\Old]", so "Movies\Old\a.mkv" and "Movies\Old\Sub\b.mkv" are in, while
  // "Movies\Older\c.mkv" is out because "e" sorts after "]".
  CORVANA_TRY(stmt.bind_all(root_id, folder));
  auto read = [&]() -> Result<std::vector<FolderWork>> {
    // Two works already decide against the folder, so the read stops there.
    std::vector<FolderWork> works;
    while (works.size() < 2) {
      CORVANA_TRY_ASSIGN(bool has_row, stmt.step());
      if (!has_row) break;
      FolderWork work;
      CORVANA_TRY_ASSIGN(work.media_item_id, stmt.get<std::int64_t>(0));
      // The year comes from the work's own row, so DISTINCT over (item, year) gives one row per
      // work; a NULL year is read as empty.
      CORVANA_TRY_ASSIGN(work.year, stmt.get<std::optional<std::int64_t>>(1));
      works.push_back(work);
    }
    // Gives 0, 1 or 2 works; when the loop stops early, the statement is reset by its release when
    // folder_works returns.
    return works;
  };
  return common::context(read(), "查询同子目录绑定作品失败");
}

// One work in the folder binds the file unless both years are known and differ: a folder work of
// 2010 takes a file parsed as 2010 or without a year, but a file parsed as 2012 falls to the
// name-and-year lookup, as do zero or two folder works.
Result<std::optional<std::int64_t>> bind_to_known_work(Connection& conn,
                                                       std::span<const FolderWork> folder,
                                                       const model::ParsedName& parsed) {
  if (folder.size() == 1) {
    const FolderWork& only = folder.front();
    if (!parsed.year || !only.year || *only.year == *parsed.year) return only.media_item_id;
  }
  return find_item_by_name_year(conn, parsed.title, parsed.year);
}

Result<std::optional<std::int64_t>> match_existing_item(Connection& conn, std::int64_t root_id,
                                                        std::string_view folder,
                                                        const model::ParsedName& parsed) {
  std::vector<FolderWork> works;
  // A file at the top of the root has no folder, so the folder query is skipped and only the
  // name-and-year lookup runs.
  if (!folder.empty()) {
    CORVANA_TRY_ASSIGN(works, folder_works(conn, root_id, folder));
  }
  return bind_to_known_work(conn, works, parsed);
}

// Lists the active files of one root with their work's title, in no set order.
Result<std::vector<ActiveFileRow>> active_files_of_root(Connection& conn, std::int64_t root_id) {
  CORVANA_TRY_ASSIGN(Statement stmt,
                     conn.prepare_cached("SELECT vf.id, vf.relative_path, vf.media_item_id, mi.title\n"
                                         "FROM video_files vf\n"
                                         "JOIN media_items mi ON mi.id = vf.media_item_id\n"
                                         "WHERE vf.library_root_id = ?1 AND vf.status = 'active'"));
  CORVANA_TRY(stmt.bind(1, root_id));
  return common::context(read_all(stmt,
                                  [](const Statement& row) -> Result<ActiveFileRow> {
                                    ActiveFileRow f;
                                    CORVANA_TRY_ASSIGN(f.id, row.get<std::int64_t>(0));
                                    CORVANA_TRY_ASSIGN(f.relative_path, row.get<std::string>(1));
                                    CORVANA_TRY_ASSIGN(f.media_item_id, row.get<std::int64_t>(2));
                                    CORVANA_TRY_ASSIGN(f.title, row.get<std::string>(3));
                                    return f;
                                  }),
                         "读取 active 文件清单失败");
}

Result<std::int64_t> delete_files_by_ids(Connection& conn, std::span<const std::int64_t> ids) {
  // A row made active again by a scan since the user saw the list is a file on disk: it stays.
  CORVANA_TRY_ASSIGN(Statement stmt,
                     conn.prepare_cached("DELETE FROM video_files WHERE id = ?1 "
                                         "AND status = 'replaced'"));
  std::int64_t deleted = 0;
  for (const std::int64_t id : ids) {
    CORVANA_TRY(common::context(stmt.rerun(id), "删除 video_files 记录失败"));
    // changes() after each delete counts only a row that was still 'replaced'; for ids {4, 7}
    // where 7 has become active again, the result is 1.
    deleted += conn.changes();
  }
  return deleted;
}

Result<SavedNewFile> save_new_file(Transaction& tx, const NewFileInput& input) {
  // candidate and parsed are dereferenced without a check, so the caller must set both.
  const model::ScanCandidate& candidate = *input.candidate;
  const model::ParsedName& parsed = *input.parsed;

  // The lookup ran without the lock: another scan of the same root may have stored the file
  // since. Then its row stands and nothing at all is written here.
  if (!input.known_unstored) {
    CORVANA_TRY_ASSIGN(
        auto stored,
        common::context(tx->query_optional<std::int64_t>(
                            "SELECT media_item_id FROM video_files\n"
                            "WHERE library_root_id = ?1 AND relative_path = ?2",
                            input.library_root_id, candidate.relative_path),
                        "查询同路径文件失败"));
    // An already stored path returns that row's work with true; a file written below returns
    // false.
    if (stored) return SavedNewFile{*stored, true};
  }

  // The bound work may have been deleted or merged away since the lookup.
  std::optional<std::int64_t> work = input.bound_item;
  // When bound_in_transaction is set, the check is skipped; otherwise a work that no longer exists
  // is dropped and the fallbacks below choose again.
  if (work && !input.bound_in_transaction) {
    CORVANA_TRY_ASSIGN(const bool exists,
                       common::context(work_exists(tx, *work), "校验绑定作品失败"));
    if (!exists) work.reset();
  }
  // Fallbacks in order: the bound work, else a work upserted from the metadata, else a placeholder
  // titled with the parsed title or, when that is empty, the file stem; a parsed episode makes the
  // placeholder a "tv" work.
  if (!work && input.metadata) {
    CORVANA_TRY_ASSIGN(work, upsert_tmdb_item(tx, *input.metadata));
  } else if (!work) {
    const std::string_view title = parsed.title.empty() ? candidate.stem : parsed.title;
    CORVANA_TRY_ASSIGN(work, insert_placeholder_item(tx, parsed.episode ? "tv" : "movie", title,
                                                     parsed.title, parsed.year));
  }
  // A confirmed work keeps its columns, not its credits.
  if (input.metadata) CORVANA_TRY(replace_credits(tx, *work, input.metadata->credits));

  std::optional<std::int64_t> episode;
  if (parsed.episode) {
    // The season and episode are ensured under the chosen work, and their id goes on the file row.
    CORVANA_TRY_ASSIGN(episode, ensure_episode(tx, *work, parsed.episode->season,
                                               parsed.episode->episode));
  }
  // The container here is the disc kind text when the candidate is a disc; insert_video_file uses
  // it only when there is no probe. written_at comes from the transaction, so both timestamps of
  // the row are the transaction's time.
  NewVideoFile row{
      .media_item_id = *work,
      .episode_id = episode,
      .library_root_id = input.library_root_id,
      .relative_path = candidate.relative_path,
      .file_name = candidate.file_name,
      .file_size = static_cast<std::int64_t>(candidate.file_size),
      .file_mtime = candidate.file_mtime,
      .container = candidate.disc_kind
                       ? std::optional<std::string>(model::disc_kind_text(*candidate.disc_kind))
                       : std::nullopt,
      .probe = input.probe,
      .written_at = tx.now(),
  };
  // The new row id is not returned; the result reports only the work and that a row was written.
  CORVANA_TRY(insert_video_file(tx, row));
  return SavedNewFile{*work, false};
}

// The with_conn_ functions run reads on a connection from db.with_conn; the with_tx_ functions run
// writes inside db.with_tx.
Result<std::optional<DirtyCheckRow>> with_conn_dirty_check(Db& db, std::int64_t root_id,
                                                           const model::ScanCandidate& candidate) {
  return db.with_conn([&](Connection& conn) {
    return dirty_check_lookup(conn, root_id, candidate.relative_path);
  });
}

Result<std::optional<std::int64_t>> with_conn_find_bound_item(
    Db& db, std::int64_t root_id, const model::ScanCandidate& candidate,
    const model::ParsedName& parsed) {
  return db.with_conn([&](Connection& conn) {
    return match_existing_item(conn, root_id, folder_of(candidate.relative_path), parsed);
  });
}

Result<SavedNewFile> with_tx_save_new_file(Db& db, const NewFileInput& input) {
  return db.with_tx([&](Transaction& tx) { return save_new_file(tx, input); });
}

Status with_tx_mark_active(Db& db, std::int64_t id) {
  return db.with_tx([&](Transaction& tx) { return mark_file_active(tx, id); });
}

Status with_tx_update_changed_file(Db& db, std::int64_t id, std::int64_t file_size,
                                   std::int64_t file_mtime, const model::MediaProbe* probe) {
  // Both updates run in one with_tx call; a null probe leaves the media columns as they are and
  // updates only size, mtime and status.
  return db.with_tx([&](Transaction& tx) -> Status {
    CORVANA_TRY(update_file_physical(tx, id, file_size, file_mtime));
    if (probe) CORVANA_TRY(update_file_media(tx, id, *probe));
    return {};
  });
}

Result<std::vector<ActiveFileRow>> with_conn_active_files(Db& db, std::int64_t root_id) {
  return db.with_conn([&](Connection& conn) { return active_files_of_root(conn, root_id); });
}

Result<std::int64_t> with_tx_mark_missing(Db& db, std::span<const std::int64_t> ids) {
  return db.with_tx([&](Transaction& tx) { return mark_file_missing(tx, ids); });
}

Result<std::int64_t> with_tx_mark_replaced(Db& db, std::span<const std::int64_t> ids) {
  return db.with_tx([&](Transaction& tx) { return mark_file_replaced(tx, ids); });
}

// Deletes only rows still marked 'replaced', inside one with_tx call, and returns the number of
// rows removed.
Result<std::int64_t> with_tx_cleanup_files(Db& db, std::span<const std::int64_t> ids) {
  return db.with_tx([&](Transaction& tx) { return delete_files_by_ids(tx, ids); });
}

}  // namespace corvana::db

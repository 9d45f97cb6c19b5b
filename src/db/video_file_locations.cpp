// Where stored files lie, which one plays by default, and the lists of stored files.
#include "db/rows.hpp"
#include "db/video_files.hpp"

namespace corvana::db {

namespace {

// The location of the first row of a two-column (current_path, relative_path) query with ?1 bound.
Result<std::optional<PlayLocation>> locate(Connection& conn, std::string_view sql, std::int64_t id,
                                           std::string_view failure) {
  // The body is a lambda so that every early return from the TRY macros passes through the context
  // call below, which puts `failure` over prepare, bind, step and read errors alike.
  auto read = [&]() -> Result<std::optional<PlayLocation>> {
    // The statement lives only inside the lambda; when it goes out of scope, its release resets
    // the cached handle, so the one step taken here does not leave it mid-walk.
    CORVANA_TRY_ASSIGN(Statement stmt, conn.prepare_cached(sql));
    CORVANA_TRY(stmt.bind(1, id));
    CORVANA_TRY_ASSIGN(bool has_row, stmt.step());
    // No row is not an error: an unknown id, or a work with no matching file, gives an empty
    // optional.
    if (!has_row) return std::optional<PlayLocation>{};
    PlayLocation location;
    // Both columns are read strictly as TEXT, so a NULL path fails the lookup rather than giving
    // an empty path; only the first row is read.
    CORVANA_TRY_ASSIGN(location.current_path, stmt.get<std::string>(0));
    CORVANA_TRY_ASSIGN(location.relative_path, stmt.get<std::string>(1));
    return std::optional<PlayLocation>(std::move(location));
  };
  return common::context(read(), std::string(failure));
}

}  // namespace

// Writes one file as a JSON object with camelCase keys; this is the record that write_json_array
// places in its array for each VideoFileRow.
void VideoFileRow::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("id", id);
  out.field("mediaItemId", media_item_id);
  out.field("title", title);
  out.field("relativePath", relative_path);
  out.field("fileName", file_name);
  out.field("fileSize", file_size);
  out.field("status", status);
  out.end_object();
}

// Locates by file id alone: the query has no status filter, so a file marked missing or replaced
// still returns its location.
Result<std::optional<PlayLocation>> locate_file(Connection& conn, std::int64_t id) {
  return locate(conn,
                "SELECT lr.current_path, vf.relative_path\n"
                "FROM video_files vf\n"
                "JOIN library_roots lr ON lr.id = vf.library_root_id\n"
                "WHERE vf.id = ?1",
                id, "查询播放定位失败");
}

// Only active files count; files that have a quality_rank sort before those without one (IS NULL
// is 0 for them), the highest rank wins, and ties fall to the file name without case. For example,
// ranks 3, NULL and 5 pick the 5; two files ranked 5 named "b.mkv" and "A.mkv" pick "A.mkv".
Result<std::optional<PlayLocation>> locate_item_default(Connection& conn,
                                                        std::int64_t media_item_id) {
  return locate(conn,
                "SELECT lr.current_path, vf.relative_path\n"
                "FROM video_files vf\n"
                "JOIN library_roots lr ON lr.id = vf.library_root_id\n"
                "WHERE vf.media_item_id = ?1 AND vf.status = 'active'\n"
                "ORDER BY vf.quality_rank IS NULL, vf.quality_rank DESC, vf.file_name COLLATE NOCASE\n"
                "LIMIT 1",
                media_item_id, "查询默认播放版本定位失败");
}

// Same choice as for a work, over the active files bound to one episode.
Result<std::optional<PlayLocation>> locate_episode_default(Connection& conn,
                                                           std::int64_t episode_id) {
  return locate(conn,
                "SELECT lr.current_path, vf.relative_path\n"
                "FROM video_files vf\n"
                "JOIN library_roots lr ON lr.id = vf.library_root_id\n"
                "WHERE vf.episode_id = ?1 AND vf.status = 'active'\n"
                "ORDER BY vf.quality_rank IS NULL, vf.quality_rank DESC, vf.file_name COLLATE NOCASE\n"
                "LIMIT 1",
                episode_id, "查询单集默认播放版本定位失败");
}

// An empty root_id is bound as NULL, so "?1 IS NULL" is true and files of every root are listed; a
// given id limits the list to that root, ordered by relative path.
Result<std::vector<VideoFileRow>> list_video_file_rows(Connection& conn,
                                                       std::optional<std::int64_t> root_id) {
  CORVANA_TRY_ASSIGN(Statement stmt,
                     conn.prepare_cached("SELECT vf.id, vf.media_item_id, mi.title, vf.relative_path,\n"
                                         "vf.file_name, vf.file_size, vf.status\n"
                                         "FROM video_files vf\n"
                                         "JOIN media_items mi ON mi.id = vf.media_item_id\n"
                                         "WHERE (?1 IS NULL OR vf.library_root_id = ?1)\n"
                                         "ORDER BY vf.relative_path"));
  CORVANA_TRY(stmt.bind(1, root_id));
  // Only step and mapping errors get the list-read text; a failure to prepare or bind above is
  // returned as it came.
  return common::context(read_all(stmt,
                                  [](const Statement& row) -> Result<VideoFileRow> {
                                    VideoFileRow f;
                                    CORVANA_TRY_ASSIGN(f.id, row.get<std::int64_t>(0));
                                    CORVANA_TRY_ASSIGN(f.media_item_id, row.get<std::int64_t>(1));
                                    CORVANA_TRY_ASSIGN(f.title, row.get<std::string>(2));
                                    CORVANA_TRY_ASSIGN(f.relative_path, row.get<std::string>(3));
                                    // file_name and file_size may be NULL and map to empty
                                    // optionals; title, relative_path and status must be present
                                    // or the whole list fails.
                                    CORVANA_TRY_ASSIGN(f.file_name,
                                                       row.get<std::optional<std::string>>(4));
                                    CORVANA_TRY_ASSIGN(f.file_size,
                                                       row.get<std::optional<std::int64_t>>(5));
                                    CORVANA_TRY_ASSIGN(f.status, row.get<std::string>(6));
                                    return f;
                                  }),
                         "读取文件列表失败");
}

// Each file comes back with its root's current path and its work's title; there is no status
// filter and no ORDER BY, so every file of the work is returned in the order SQLite yields.
Result<std::vector<ItemFileRow>> files_of_item(Connection& conn, std::int64_t media_item_id) {
  CORVANA_TRY_ASSIGN(
      Statement stmt,
      conn.prepare_cached(
          "SELECT vf.id, vf.library_root_id, lr.current_path, vf.relative_path, vf.status,\n"
          "vf.media_item_id, mi.title\n"
          "FROM video_files vf\n"
          "JOIN library_roots lr ON lr.id = vf.library_root_id\n"
          "JOIN media_items mi ON mi.id = vf.media_item_id\n"
          "WHERE vf.media_item_id = ?1"));
  CORVANA_TRY(stmt.bind(1, media_item_id));
  return common::context(read_all(stmt,
                                  [](const Statement& row) -> Result<ItemFileRow> {
                                    ItemFileRow f;
                                    CORVANA_TRY_ASSIGN(f.id, row.get<std::int64_t>(0));
                                    CORVANA_TRY_ASSIGN(f.library_root_id, row.get<std::int64_t>(1));
                                    CORVANA_TRY_ASSIGN(f.current_path, row.get<std::string>(2));
                                    CORVANA_TRY_ASSIGN(f.relative_path, row.get<std::string>(3));
                                    CORVANA_TRY_ASSIGN(f.status, row.get<std::string>(4));
                                    CORVANA_TRY_ASSIGN(f.media_item_id, row.get<std::int64_t>(5));
                                    CORVANA_TRY_ASSIGN(f.title, row.get<std::string>(6));
                                    return f;
                                  }),
                         "读取作品文件清单失败");
}

// Each with_conn_ function runs one of the reads above inside db.with_conn and returns its result
// unchanged.
Result<std::optional<PlayLocation>> with_conn_locate_file(Db& db, std::int64_t id) {
  return db.with_conn([&](Connection& conn) { return locate_file(conn, id); });
}

Result<std::optional<PlayLocation>> with_conn_locate_item(Db& db, std::int64_t media_item_id) {
  return db.with_conn([&](Connection& conn) { return locate_item_default(conn, media_item_id); });
}

Result<std::optional<PlayLocation>> with_conn_locate_episode(Db& db, std::int64_t episode_id) {
  return db.with_conn([&](Connection& conn) { return locate_episode_default(conn, episode_id); });
}

Result<std::vector<VideoFileRow>> with_conn_list_video_files(Db& db,
                                                             std::optional<std::int64_t> root_id) {
  return db.with_conn([&](Connection& conn) { return list_video_file_rows(conn, root_id); });
}

}  // namespace corvana::db

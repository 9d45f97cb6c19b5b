/*
 * Stores each library root's scan exclusions in scan_exclusions and deletes the video_files rows
 * they cover. Excluding runs insert_exclusion and then purge_excluded_files inside one with_tx
 * closure; including only deletes the exclusion row. Scans load a root's rows once through
 * list_root_exclusions and give them to ExclusionSet, whose two hash sets then answer is_excluded
 * for each path with no further database reads.
 */
#include "db/exclusions.hpp"

#include "common/unicode.hpp"
#include "db/media_items.hpp"
#include "db/rows.hpp"

namespace corvana::db {

void ScanExclusion::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("relativePath", relative_path);
  out.field("isDir", is_dir);
  out.end_object();
}

Status insert_exclusion(Connection& conn, std::int64_t root_id, std::string_view relative_path,
                        bool is_dir) {
  // Only an all-blank path is refused; a path with surrounding spaces passes and is stored
  // untrimmed, since the insert binds relative_path, not the trimmed view.
  if (common::trim(relative_path).empty()) {
    return common::fail("不能排除整个库根（relative_path 为空）");
  }
  // The path is stored as given; OR IGNORE keeps an existing exclusion of the same path as it is.
  CORVANA_TRY(common::context(
      conn.execute("INSERT OR IGNORE INTO scan_exclusions "
                   "(library_root_id, relative_path, is_dir, created_at) VALUES (?1, ?2, ?3, ?4)",
                   root_id, relative_path, is_dir, now_rfc3339()),
      "插入排除项失败"));
  return {};
}

Result<std::int64_t> purge_excluded_files(Transaction& tx, std::int64_t root_id,
                                          std::string_view relative_path, bool is_dir) {
  // Example for folder "Movies\Old": "Movies\Old\a.mkv" lies in the range; "Movies\Older\b.mkv"
  // does not, because its byte after "Old" is "e" (0x65), above "]" (0x5D).
  if (is_dir) {
    // The equality catches a disc unit stored under the folder's own path; the range holds
    // exactly the paths that begin with the folder and "\" ("]" is the byte after "\"), compared
    // byte for byte like the file system, and it uses the unique index.
    return delete_files_with_orphans(
        tx,
        "DELETE FROM video_files WHERE library_root_id = ?1 "
        "AND (relative_path = ?2 OR (relative_path >= (?2 || '\\') "
        "AND relative_path < (?2 || ']'))) RETURNING media_item_id",
        "删除目录下已入库文件失败", root_id, relative_path);
  }
  // A file exclusion deletes only rows whose path equals it exactly; rows below a folder of the
  // same name stay.
  return delete_files_with_orphans(tx, "DELETE FROM video_files "
                                       "WHERE library_root_id = ?1 AND relative_path = ?2 "
                                       "RETURNING media_item_id",
                                   "删除已入库文件失败", root_id, relative_path);
}

// A path with no exclusion row deletes nothing and still succeeds; the affected-row count is
// discarded.
Status delete_exclusion(Connection& conn, std::int64_t root_id, std::string_view relative_path) {
  CORVANA_TRY(common::context(
      conn.execute("DELETE FROM scan_exclusions WHERE library_root_id = ?1 AND relative_path = ?2",
                   root_id, relative_path),
      "删除排除项失败"));
  return {};
}

Result<std::vector<ScanExclusion>> list_root_exclusions(Connection& conn, std::int64_t root_id) {
  return query_all(
      conn,
      "SELECT relative_path, is_dir FROM scan_exclusions "
      "WHERE library_root_id = ?1 ORDER BY relative_path",
      "准备排除清单查询失败", "查询排除清单失败",
      [](const Statement& row) -> Result<ScanExclusion> {
        ScanExclusion e;
        CORVANA_TRY_ASSIGN(e.relative_path, row.get<std::string>(0));
        CORVANA_TRY_ASSIGN(e.is_dir, row.get<bool>(1));
        return e;
      },
      root_id);
}

// Folder paths go into both sets: exact_ makes the folder entry itself excluded, folders_ covers
// what lies below it. Duplicate paths collapse in the sets.
ExclusionSet::ExclusionSet(std::span<const ScanExclusion> exclusions) {
  for (const ScanExclusion& e : exclusions) {
    exact_.insert(e.relative_path);
    if (e.is_dir) folders_.insert(e.relative_path);
  }
}

bool ExclusionSet::is_excluded(std::string_view relative_path) const {
  if (exact_.empty()) return false;
  if (exact_.find(relative_path) != exact_.end()) return true;
  // With file exclusions only, the exact look-up above was the whole test.
  if (folders_.empty()) return false;
  // Every "\" of the path ends a prefix that a folder exclusion may name.
  for (std::size_t pos = relative_path.find('\\'); pos != std::string_view::npos;
       pos = relative_path.find('\\', pos + 1)) {
    // Example: "Movies\Old\a.mkv" checks "Movies" and then "Movies\Old"; the full path was already
    // checked against exact_.
    if (folders_.find(relative_path.substr(0, pos)) != folders_.end()) return true;
  }
  return false;
}

Result<std::int64_t> with_tx_exclude_path(Db& db, std::int64_t root_id,
                                          std::string_view relative_path, bool is_dir) {
  // A refused path fails in insert_exclusion before any file row is deleted; otherwise the answer
  // is purge_excluded_files's count of deleted rows.
  return db.with_tx([&](Transaction& tx) -> Result<std::int64_t> {
    CORVANA_TRY(insert_exclusion(tx, root_id, relative_path, is_dir));
    return purge_excluded_files(tx, root_id, relative_path, is_dir);
  });
}

Status with_tx_include_path(Db& db, std::int64_t root_id, std::string_view relative_path) {
  return db.with_tx([&](Transaction& tx) { return delete_exclusion(tx, root_id, relative_path); });
}

Result<std::vector<ScanExclusion>> with_conn_exclusions_for_scan(Db& db, std::int64_t root_id) {
  return db.with_conn([&](Connection& conn) { return list_root_exclusions(conn, root_id); });
}

}  // namespace corvana::db

// The files a scan added, updated, marked missing or marked replaced since it started.
#include <array>

#include "db/media_query.hpp"
#include "db/rows.hpp"

namespace corvana::db {

namespace {

// The position of each entry in kKinds is the ScanChangeKind value in both directions:
// scan_change_kind_from_text returns the index it matched, and scan_change_filter indexes by the
// kind. Reordering the entries therefore changes which condition each kind selects.
struct KindText {
  std::string_view name;       // the JSON text
  std::string_view condition;  // the condition on the file row vf
};

// Timestamps share one fixed UTC form, so text order is time order; ":since" is inclusive.
constexpr std::array<KindText, 4> kKinds = {{
    {"added", "vf.created_at >= :since AND vf.status = 'active'"},
    {"updated", "vf.created_at < :since AND vf.updated_at >= :since AND vf.status = 'active'"},
    {"missing", "vf.status = 'missing' AND vf.updated_at >= :since"},
    {"replaced", "vf.status = 'replaced' AND vf.updated_at >= :since"},
}};

}  // namespace

// A linear scan over the four names with an exact, case-sensitive comparison, so "added" maps to
// index 0 while "Added" or an empty string gives nullopt.
std::optional<ScanChangeKind> scan_change_kind_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    if (kKinds[i].name == text) return static_cast<ScanChangeKind>(i);
  }
  return std::nullopt;
}

void ScanChange::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("videoFileId", video_file_id);
  out.field("mediaItemId", media_item_id);
  out.field("relativePath", relative_path);
  out.field("fileName", file_name);
  out.field("title", title);
  out.field("year", year);
  out.field("matched", matched);
  out.end_object();
}

// Assembles the WHERE text from constant fragments only. The caller's timestamp never enters the
// text; it is bound later as :since.
std::string scan_change_filter(ScanChangeKind kind, bool only_unmatched) {
  std::string condition(kKinds[static_cast<std::size_t>(kind)].condition);
  // Every kind's fragment is a plain chain of ANDs, so appending one more AND narrows the whole
  // condition. For example, updated plus only_unmatched gives "vf.created_at < :since AND
  // vf.updated_at >= :since AND vf.status = 'active' AND mi.tmdb_id IS NULL".
  if (only_unmatched) condition += " AND mi.tmdb_id IS NULL";
  return condition;
}

// Joins each matching file to its work and returns one page of rows. Ordering by title without
// case and then by relative path gives the same sequence on every call, so successive limit/offset
// pages follow on from each other.
Result<std::vector<ScanChange>> scan_change_list(Connection& conn, std::string_view since,
                                                 ScanChangeKind kind, bool only_unmatched,
                                                 std::int64_t limit, std::int64_t offset) {
  // The text depends on kind and only_unmatched, so there are eight possible statement texts (four
  // kinds times two flag values).
  const std::string sql =
      "SELECT vf.id, vf.media_item_id, vf.relative_path, vf.file_name,\n"
      "mi.title, mi.year, (mi.tmdb_id IS NOT NULL) AS matched\n"
      "FROM video_files vf\n"
      "JOIN media_items mi ON mi.id = vf.media_item_id\n"
      "WHERE " +
      scan_change_filter(kind, only_unmatched) +
      "\n"
      "ORDER BY mi.title COLLATE NOCASE, vf.relative_path\n"
      "LIMIT :limit OFFSET :offset";
  CORVANA_TRY_ASSIGN(Statement stmt, conn.prepare_cached(sql));
  CORVANA_TRY(stmt.bind_named(":since", since));
  CORVANA_TRY(stmt.bind_named(":limit", limit));
  CORVANA_TRY(stmt.bind_named(":offset", offset));
  // Columns are read in SELECT order. file_name and year may be NULL, so they are read as
  // optionals. matched arrives as the 0/1 result of the IS NOT NULL test. Any failure, whether in
  // a row or in the step, is wrapped with the one message.
  return common::context(read_all(stmt,
                                  [](const Statement& row) -> Result<ScanChange> {
                                    ScanChange c;
                                    CORVANA_TRY_ASSIGN(c.video_file_id, row.get<std::int64_t>(0));
                                    CORVANA_TRY_ASSIGN(c.media_item_id, row.get<std::int64_t>(1));
                                    CORVANA_TRY_ASSIGN(c.relative_path, row.get<std::string>(2));
                                    CORVANA_TRY_ASSIGN(c.file_name,
                                                       row.get<std::optional<std::string>>(3));
                                    CORVANA_TRY_ASSIGN(c.title, row.get<std::string>(4));
                                    CORVANA_TRY_ASSIGN(c.year,
                                                       row.get<std::optional<std::int64_t>>(5));
                                    CORVANA_TRY_ASSIGN(c.matched, row.get<bool>(6));
                                    return c;
                                  }),
                         "查询扫描变更明细失败");
}

// Uses the same filter text as scan_change_list without ORDER BY or LIMIT, so the total agrees
// with the pages that the list returns for the same arguments.
Result<std::int64_t> scan_change_count(Connection& conn, std::string_view since,
                                       ScanChangeKind kind, bool only_unmatched) {
  const std::string sql =
      "SELECT COUNT(*)\n"
      "FROM video_files vf\n"
      "JOIN media_items mi ON mi.id = vf.media_item_id\n"
      "WHERE " +
      scan_change_filter(kind, only_unmatched);
  // Wrapped in a lambda so a failure in prepare, bind or step gets the same context message.
  // COUNT(*) with no GROUP BY yields exactly one row, holding 0 when nothing matches.
  auto count = [&]() -> Result<std::int64_t> {
    CORVANA_TRY_ASSIGN(Statement stmt, conn.prepare_cached(sql));
    CORVANA_TRY(stmt.bind_named(":since", since));
    CORVANA_TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row) return common::fail("Query returned no rows");
    return stmt.get<std::int64_t>(0);
  };
  return common::context(count(), "统计扫描变更数失败");
}

// Runs scan_change_list on the connection that db.with_conn passes to the lambda, and returns
// whatever with_conn returns.
Result<std::vector<ScanChange>> with_conn_scan_changes(Db& db, std::string_view since,
                                                       ScanChangeKind kind, bool only_unmatched,
                                                       std::int64_t limit, std::int64_t offset) {
  return db.with_conn([&](Connection& conn) {
    return scan_change_list(conn, since, kind, only_unmatched, limit, offset);
  });
}

// The count counterpart of with_conn_scan_changes, taking the same filter arguments apart from
// paging.
Result<std::int64_t> with_conn_scan_change_count(Db& db, std::string_view since,
                                                 ScanChangeKind kind, bool only_unmatched) {
  return db.with_conn(
      [&](Connection& conn) { return scan_change_count(conn, since, kind, only_unmatched); });
}

}  // namespace corvana::db

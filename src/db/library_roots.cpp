/*
 * Reads and writes the library_roots table and turns its rows into LibraryRoot values. Every
 * SELECT starts from the shared kRootColumns list, and map_library_root_row reads those six
 * columns by position, so the two must change together. Lookups take a RootCondition, whose fixed
 * WHERE text and bound value keep caller data out of the SQL text. Removing a root deletes its
 * video_files rows and the works left without files before the root row, inside the caller's
 * transaction.
 */
#include "db/library_roots.hpp"

#include "db/media_items.hpp"
#include "db/rows.hpp"

namespace corvana::db {

namespace {

constexpr std::string_view kRootColumns =
    "SELECT id, root_uuid, label, current_path, volume_serial, last_seen_at";

}  // namespace

void LibraryRoot::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("id", id);
  out.field("rootUuid", root_uuid);
  out.field("label", label);
  out.field("currentPath", current_path);
  out.field("volumeSerial", volume_serial);
  out.field("lastSeenAt", last_seen_at);
  out.end_object();
}

// label, volume_serial and last_seen_at are read as optional, so NULL there becomes an empty
// value; the other three are read as plain values.
Result<LibraryRoot> map_library_root_row(const Statement& row) {
  LibraryRoot root;
  CORVANA_TRY_ASSIGN(root.id, row.get<std::int64_t>(0));
  CORVANA_TRY_ASSIGN(root.root_uuid, row.get<std::string>(1));
  CORVANA_TRY_ASSIGN(root.label, row.get<std::optional<std::string>>(2));
  CORVANA_TRY_ASSIGN(root.current_path, row.get<std::string>(3));
  CORVANA_TRY_ASSIGN(root.volume_serial, row.get<std::optional<std::string>>(4));
  CORVANA_TRY_ASSIGN(root.last_seen_at, row.get<std::optional<std::string>>(5));
  return root;
}

// last_seen_at is not given here; the id comes from last_insert_rowid on the same connection right
// after the insert.
Result<std::int64_t> insert_library_root(Connection& conn, const NewLibraryRoot& root) {
  CORVANA_TRY(common::context(
      conn.execute("INSERT INTO library_roots (root_uuid, label, current_path, volume_serial) "
                   "VALUES (?1, ?2, ?3, ?4)",
                   root.root_uuid, root.label, root.current_path, root.volume_serial),
      "插入 library_roots 失败"));
  return conn.last_insert_rowid();
}

Result<std::vector<LibraryRoot>> list_roots(Connection& conn) {
  // Built once on first call, so prepare_cached always sees the same text.
  static const std::string sql = std::string(kRootColumns) + "\nFROM library_roots ORDER BY id";
  CORVANA_TRY_ASSIGN(Statement stmt, conn.prepare_cached(sql));
  return common::context(read_all(stmt, map_library_root_row), "读取 library_roots 失败");
}

Result<std::optional<LibraryRoot>> find_library_root(Connection& conn,
                                                     const RootCondition& condition) {
  // condition.sql() is one of two fixed texts, so at most two statement texts reach the cache, and
  // the value is only ever bound, never spliced in.
  const std::string sql =
      std::string(kRootColumns) + "\nFROM library_roots WHERE " + std::string(condition.sql());
  CORVANA_TRY_ASSIGN(Statement stmt, conn.prepare_cached(sql));
  // Wrapped in a lambda so that failures of bind, step and mapping all get the context at the end;
  // a prepare failure above returns without it.
  auto read = [&]() -> Result<std::optional<LibraryRoot>> {
    CORVANA_TRY(std::visit([&](const auto& v) { return stmt.bind(1, v); }, condition.value()));
    CORVANA_TRY_ASSIGN(bool has_row, stmt.step());
    // No matching row is an empty optional, not an error; when several match, only the first row
    // is read.
    if (!has_row) return std::optional<LibraryRoot>{};
    CORVANA_TRY_ASSIGN(LibraryRoot root, map_library_root_row(stmt));
    return std::optional<LibraryRoot>(std::move(root));
  };
  return common::context(read(), "读取 library_roots 行失败");
}

Status update_root_location(Connection& conn, std::int64_t id, std::string_view current_path,
                            const std::optional<std::string>& volume_serial) {
  // An unknown id updates no row and still succeeds, since the affected-row count is not checked.
  CORVANA_TRY(common::context(
      conn.execute("UPDATE library_roots SET current_path = ?2, volume_serial = ?3, "
                   "last_seen_at = ?4 WHERE id = ?1",
                   id, current_path, volume_serial, now_rfc3339()),
      "更新 library_roots.current_path 失败"));
  return {};
}

Status touch_root_seen(Connection& conn, std::int64_t id) {
  CORVANA_TRY(common::context(
      conn.execute("UPDATE library_roots SET last_seen_at = ?2 WHERE id = ?1", id, now_rfc3339()),
      "更新 library_roots.last_seen_at 失败"));
  return {};
}

Status delete_library_root(Transaction& tx, std::int64_t id) {
  // File rows first: video_files refers to the root without a delete action.
  CORVANA_TRY(delete_files_with_orphans(
      tx, "DELETE FROM video_files WHERE library_root_id = ?1 RETURNING media_item_id",
      "删除库根下的 video_files 失败", id));
  // An unknown id deletes nothing in either statement and returns success.
  CORVANA_TRY(common::context(tx->execute("DELETE FROM library_roots WHERE id = ?1", id),
                              "删除 library_roots 失败"));
  return {};
}

Result<std::int64_t> with_tx_add_library_root(Db& db, const NewLibraryRoot& root) {
  return db.with_tx([&](Transaction& tx) { return insert_library_root(tx, root); });
}

Result<std::vector<LibraryRoot>> with_conn_list_roots(Db& db) {
  return db.with_conn([](Connection& conn) { return list_roots(conn); });
}

Result<std::optional<LibraryRoot>> with_conn_root_by_id(Db& db, std::int64_t id) {
  return db.with_conn(
      [&](Connection& conn) { return find_library_root(conn, RootCondition::by_id(id)); });
}

Result<std::optional<LibraryRoot>> with_conn_root_by_uuid(Db& db, std::string_view uuid) {
  return db.with_conn([&](Connection& conn) {
    // The view is copied into a std::string because RootCondition holds its own value.
    return find_library_root(conn, RootCondition::by_uuid(std::string(uuid)));
  });
}

Status with_tx_relocate_root(Db& db, std::int64_t id, std::string_view current_path,
                             const std::optional<std::string>& volume_serial) {
  return db.with_tx(
      [&](Transaction& tx) { return update_root_location(tx, id, current_path, volume_serial); });
}

Status with_tx_touch_root(Db& db, std::int64_t id) {
  return db.with_tx([&](Transaction& tx) { return touch_root_seen(tx, id); });
}

// Runs the same update as with_tx_relocate_root.
Status with_tx_auto_relocate_root(Db& db, std::int64_t id, std::string_view current_path,
                                  const std::optional<std::string>& volume_serial) {
  return db.with_tx(
      [&](Transaction& tx) { return update_root_location(tx, id, current_path, volume_serial); });
}

Status with_tx_remove_library_root(Db& db, std::int64_t id) {
  return db.with_tx([&](Transaction& tx) { return delete_library_root(tx, id); });
}

}  // namespace corvana::db

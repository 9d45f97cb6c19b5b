// The table of library roots: the folders the user registered as sources of video files.
//
// Adding a root writes its marker file first and then stores the row (insert_library_root, in
// with_tx_add_library_root). The sidebar, the scans and relocation read roots with list_roots and
// find_library_root (by id or by the marker's UUID). Finding moved roots records a root found at
// its place (touch_root_seen) or somewhere else (update_root_location). Removing a root
// (delete_library_root) deletes its file rows, then the works whose last file rows they were, then
// the root itself, whose exclusions go by cascade; the three run in one transaction.
//
// Each operation takes the connection of the caller's closure; the with_conn_* / with_tx_*
// functions run one operation in its own closure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"
#include "db/mod.hpp"

namespace corvana::db {

// One registered library root, as the rest of the program and the page see it.
struct LibraryRoot {
  std::int64_t id = 0;                         // row id
  std::string root_uuid{};                     // the UUID also held by the root's marker file
  std::optional<std::string> label{};          // the user's name for the root
  std::string current_path{};                  // absolute path of the root folder
  std::optional<std::string> volume_serial{};  // serial of the volume the root was last seen on
  std::optional<std::string> last_seen_at{};   // when the root was last found; none until then

  // {"id","rootUuid","label","currentPath","volumeSerial","lastSeenAt"}
  void write_json(common::JsonWriter& out) const;
};

// The values of a root to be registered.
struct NewLibraryRoot {
  std::string root_uuid{};                     // the UUID written into the marker file
  std::optional<std::string> label{};          // the user's name for the root, if any
  std::string current_path{};                  // absolute path of the root folder
  std::optional<std::string> volume_serial{};  // serial of the root's volume, if known
};

// One of the two fixed ways of finding a root, with the value bound to its parameter.
class RootCondition {
 public:
  static RootCondition by_id(std::int64_t id) { return {"id = ?1", id}; }
  static RootCondition by_uuid(std::string uuid) { return {"root_uuid = ?1", std::move(uuid)}; }

  std::string_view sql() const { return sql_; }
  const std::variant<std::int64_t, std::string>& value() const { return value_; }

 private:
  RootCondition(std::string_view sql, std::variant<std::int64_t, std::string> value)
      : sql_(sql), value_(std::move(value)) {}

  std::string_view sql_;                           // fixed text after WHERE
  std::variant<std::int64_t, std::string> value_;  // bound to ?1
};

// Builds a LibraryRoot from the six columns id, root_uuid, label, current_path, volume_serial,
// last_seen_at of the current row.
Result<LibraryRoot> map_library_root_row(const Statement& row);

// Stores a new root and answers its id.
Result<std::int64_t> insert_library_root(Connection& conn, const NewLibraryRoot& root);
// Every root, by id.
Result<std::vector<LibraryRoot>> list_roots(Connection& conn);
// The root that meets `condition`, or none.
Result<std::optional<LibraryRoot>> find_library_root(Connection& conn,
                                                     const RootCondition& condition);
// Records the root at a new path and serial (none erases a stored serial), seen now.
Status update_root_location(Connection& conn, std::int64_t id, std::string_view current_path,
                            const std::optional<std::string>& volume_serial);
// Records that the root was found at its stored path now.
Status touch_root_seen(Connection& conn, std::int64_t id);
// Removes the root with its file rows, its exclusions and the works that had a file row in it and
// have none left; works that had no file before stay. An unknown id changes nothing.
Status delete_library_root(Transaction& tx, std::int64_t id);

Result<std::int64_t> with_tx_add_library_root(Db& db, const NewLibraryRoot& root);
Result<std::vector<LibraryRoot>> with_conn_list_roots(Db& db);
Result<std::optional<LibraryRoot>> with_conn_root_by_id(Db& db, std::int64_t id);
Result<std::optional<LibraryRoot>> with_conn_root_by_uuid(Db& db, std::string_view uuid);
Status with_tx_relocate_root(Db& db, std::int64_t id, std::string_view current_path,
                             const std::optional<std::string>& volume_serial);
Status with_tx_touch_root(Db& db, std::int64_t id);
Status with_tx_auto_relocate_root(Db& db, std::int64_t id, std::string_view current_path,
                                  const std::optional<std::string>& volume_serial);
Status with_tx_remove_library_root(Db& db, std::int64_t id);

}  // namespace corvana::db

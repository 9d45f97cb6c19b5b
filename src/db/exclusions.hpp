// Scan exclusions: folders and single files of a library root that scans leave out.
//
// Excluding a path (with_tx_exclude_path) stores the exclusion (insert_exclusion) and then, in
// the same transaction, deletes the file rows it covers and the works whose last file rows they
// were (purge_excluded_files). Including it again (with_tx_include_path) only deletes the
// exclusion; the rescan that follows brings the files back. A scan reads its root's exclusions once
// (with_conn_exclusions_for_scan), builds an ExclusionSet from them, and asks it for every entry
// of the walk; the folder listing does the same once per call.
//
// Paths are stored relative paths ("Movies\Old\a.mkv") and are compared byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/string_hash.hpp"
#include "common/error.hpp"
#include "common/json.hpp"
#include "db/mod.hpp"

namespace corvana::db {

// One excluded path of a root.
struct ScanExclusion {
  std::string relative_path{};  // relative to the root, "\" between components
  bool is_dir = false;          // true: the folder and everything below it; false: exactly one file

  // {"relativePath","isDir"}
  void write_json(common::JsonWriter& out) const;

  bool operator==(const ScanExclusion&) const = default;
};

// Stores an exclusion; excluding a path twice keeps the first row unchanged. An empty or blank
// path (the whole root) is refused.
Status insert_exclusion(Connection& conn, std::int64_t root_id, std::string_view relative_path,
                        bool is_dir);
// Deletes the root's file rows that the exclusion covers, then each of their works left without
// any file row; works that had no file before stay. Answers the number of file rows deleted.
Result<std::int64_t> purge_excluded_files(Transaction& tx, std::int64_t root_id,
                                          std::string_view relative_path, bool is_dir);
// Removes the exclusion of that path, if any.
Status delete_exclusion(Connection& conn, std::int64_t root_id, std::string_view relative_path);
// The root's exclusions in byte order of their paths.
Result<std::vector<ScanExclusion>> list_root_exclusions(Connection& conn, std::int64_t root_id);

// A root's exclusions prepared for many questions: a path is excluded when it equals an
// exclusion's path, or when it begins with a folder exclusion's path followed by "\". A question
// costs one look-up per component of the path, whatever the number of exclusions.
class ExclusionSet {
 public:
  ExclusionSet() = default;
  explicit ExclusionSet(std::span<const ScanExclusion> exclusions);

  bool is_excluded(std::string_view relative_path) const;

 private:
  using PathSet = std::unordered_set<std::string, common::StringHash, std::equal_to<>>;

  PathSet exact_;    // the path of every exclusion, folder or file
  PathSet folders_;  // the paths of folder exclusions
};

// insert_exclusion then purge_excluded_files in one transaction; answers the purged row count.
Result<std::int64_t> with_tx_exclude_path(Db& db, std::int64_t root_id,
                                          std::string_view relative_path, bool is_dir);
Status with_tx_include_path(Db& db, std::int64_t root_id, std::string_view relative_path);
Result<std::vector<ScanExclusion>> with_conn_exclusions_for_scan(Db& db, std::int64_t root_id);

}  // namespace corvana::db

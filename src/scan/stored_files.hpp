// The stored rows a scan compares its candidates with, and the relative paths it has seen.
//
// A scan of a whole root reads the dirty-check rows of the root once (of_root) and answers each
// candidate's dirty check from that copy; a sub-folder scan asks the catalogue file by file
// (per_file), as dirty_check_lookup does. The copy answers exactly what the per-file lookup would
// only while nobody else writes: each time the scan holds the lock it compares the connection's
// change counter with the value its own last step left, and a difference (another command or
// another scan wrote in between) makes the copy stale for good; from then on every dirty check
// asks the catalogue. The scan's writes go through write(), which makes that comparison before
// its body and records the counter after it.
//
// After the walk of a whole root, may_have_unseen_active says whether the active files of the root
// can hold one the walk did not see; when the copy is still exact and every active row in it was
// seen, the after-walk query is spared. seen() answers for every candidate path the scan asked
// about, whether a row existed or not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/string_hash.hpp"
#include "common/error.hpp"
#include "db/mod.hpp"
#include "db/video_files.hpp"
#include "model/scan_candidate.hpp"
#include "scan/stored_rows.hpp"

namespace corvana::scan {

class StoredFiles {
 public:
  // Reads every row of the root once and keeps track of the paths seen (a whole-root scan).
  static common::Result<StoredFiles> of_root(db::Db& db, std::int64_t root_id);
  // Asks the catalogue for every file and keeps no paths (a sub-folder scan).
  static StoredFiles per_file(std::int64_t root_id) { return StoredFiles(root_id, false); }

  // The stored row of the candidate's path, or nothing for a new file; the path counts as seen.
  common::Result<std::optional<db::DirtyCheckRow>> dirty_check(db::Db& db,
                                                               const model::ScanCandidate& c);

  // Runs `body(db::Transaction&)`, one write of the scan, in its own transaction.
  template <class F>
  auto write(db::Db& db, F&& body) {
    return db.with_tx([&](db::Transaction& tx) {
      note_other_writers(tx);
      auto result = std::forward<F>(body)(tx);
      changes_ = tx->total_changes();
      return result;
    });
  }

  // Whether the copy still answers exactly, as of the scan's last step: inside write() nobody
  // else has written since it was read, so a path it does not hold has no row.
  bool exact() const { return copy_valid_; }

  // Whether the root's active files may include one whose path was not seen.
  common::Result<bool> may_have_unseen_active(db::Db& db);

  // Whether the scan asked about this path (only tracked by of_root).
  bool seen(std::string_view relative_path);

 private:
  StoredFiles(std::int64_t root_id, bool whole_root)
      : root_id_(root_id), whole_root_(whole_root), copy_valid_(whole_root) {}

  // Drops the copy when the change counter moved since the scan's last step.
  void note_other_writers(db::Connection& conn);
  // Fills the open-addressing table over the rows.
  void index_rows();
  // The row of that path, decoded, or nullptr; the table is filled at the first path the guess
  // misses.
  const StoredRows::Row* find(std::string_view relative_path);

  std::int64_t root_id_ = 0;
  bool whole_root_ = false;   // a copy was read and paths are tracked
  bool copy_valid_ = false;   // the copy answers the dirty checks
  std::int64_t changes_ = 0;  // the change counter as the scan's last step left it
  // The copy (packed: see stored_rows.hpp), which rows were seen, and a table by the path's hash
  // (linear probing, at most half full). A slot holds the hash's upper 32 bits over the row's
  // number + 1 (0: empty), so a probe decodes a row only when the tags agree. The table is only
  // built when a lookup needs it (see guess_): the rescan of a library whose walk meets the files
  // in their stored order never does.
  StoredRows rows_;
  std::vector<bool> seen_;
  std::optional<std::uint8_t> active_;  // the status number of "active", if a row holds it
  std::vector<std::uint64_t> slots_;
  // On the row after the last one found (`guess_found_`: on the last one found, its successor
  // not yet decoded). The rows come in the order they were stored, which for a library scanned in
  // one go is the order the walk meets the files again, so most lookups of an unchanged library
  // find their row here without hashing.
  StoredRows::Cursor guess_;
  bool guess_found_ = false;
  bool guess_valid_ = false;  // guess_ holds a row
  StoredRows::Cursor lookup_;  // on the row a hashed lookup decoded last
  std::unordered_set<std::string, common::StringHash, std::equal_to<>> new_paths_;  // seen, not in the copy
  std::uint64_t unseen_active_ = 0;  // rows of the copy that were active and are not yet seen
};

}  // namespace corvana::scan

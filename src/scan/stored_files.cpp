/*
 * Answers a scan's dirty checks from a packed copy of the root's rows while the connection's
 * change counter shows that only the scan has written. of_root reads the copy and counts its
 * active rows. find tries the row after the last hit first and falls back to a hash table that is
 * built on first need. dirty_check marks rows seen and records new paths, which
 * may_have_unseen_active and seen then consult. Once the counter moves, copy_valid_ stays false
 * and every check goes to the catalogue.
 */
#include "scan/stored_files.hpp"

#include <limits>
#include <utility>

namespace corvana::scan {

namespace {

// Rows holding this status text are the ones unseen_active_ counts down.
constexpr std::string_view kActive = "active";

// The part of a slot that holds the tag: the upper 32 bits of the path's hash.
constexpr std::uint64_t kTagMask = 0xFFFF'FFFF'0000'0000ULL;

}  // namespace

common::Result<StoredFiles> StoredFiles::of_root(db::Db& db, std::int64_t root_id) {
  StoredFiles files(root_id, true);
  bool fits = true;
  CORVANA_TRY(db.with_conn([&](db::Connection& conn) -> common::Status {
    // The counter is read under the same lock as the rows, so any later write by someone else
    // shows as a difference.
    files.changes_ = conn.total_changes();
    return db::read_dirty_check_rows(
        conn, root_id, [&](std::string_view relative_path, const db::DirtyCheckRow& row) {
          // After one failed append the remaining rows are skipped, because the copy is dropped
          // below.
          if (!fits) return;
          fits = files.rows_.append(relative_path, row);
          if (row.status == kActive) ++files.unseen_active_;
        });
  }));
  // A slot keeps number + 1 in its lower 32 bits, so the row count must stay below 2^32 − 1.
  if (!fits || files.rows_.size() >= std::numeric_limits<std::uint32_t>::max()) {
    // More rows than a slot can number, or statuses than a row can: the copy is dropped and the
    // catalogue asked per file.
    files.copy_valid_ = false;
    files.rows_ = {};
    files.unseen_active_ = 0;
  }
  files.seen_.assign(files.rows_.size(), false);
  files.active_ = files.rows_.status_of(kActive);
  // A default cursor steps to row 0, so the first guess is the first stored row.
  files.guess_valid_ = files.guess_.next(files.rows_);
  return files;
}

void StoredFiles::index_rows() {
  // A power of two at least twice the row count, with 16 as the minimum: for 20 rows, 16 → 32 → 64
  // and mask 63.
  std::size_t capacity = 16;
  while (capacity < rows_.size() * 2) capacity *= 2;
  slots_.assign(capacity, 0);
  const std::size_t mask = capacity - 1;
  StoredRows::Cursor all;
  while (all.next(rows_)) {
    const std::uint64_t hash = common::StringHash{}(all.row().relative_path);
    std::size_t slot = hash & mask;
    // The paths of one root are unique, so no row is ever a duplicate of another.
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    // Row 0 is stored as 1, because 0 marks an empty slot.
    slots_[slot] = (hash & kTagMask) | static_cast<std::uint64_t>(all.number() + 1);
  }
}

const StoredRows::Row* StoredFiles::find(std::string_view relative_path) {
  // The step past a hit is put off until the next call, so callers can still read guess_.number()
  // for the row just returned.
  if (guess_found_) {
    guess_valid_ = guess_.next(rows_);
    guess_found_ = false;
  }
  if (guess_valid_ && guess_.row().relative_path == relative_path) {
    guess_found_ = true;
    return &guess_.row();
  }
  if (rows_.empty()) return nullptr;
  if (slots_.empty()) index_rows();
  const std::uint64_t hash = common::StringHash{}(relative_path);
  const std::uint64_t tag = hash & kTagMask;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    if ((slots_[slot] & kTagMask) != tag) continue;
    // Decodes from the nearest restart, at most fifteen rows ahead.
    lookup_.seek(rows_, (slots_[slot] & ~kTagMask) - 1);
    if (lookup_.row().relative_path == relative_path) {
      // The next guess is the row after this one. (The cursor's old guess is only seeked again.)
      std::swap(guess_, lookup_);
      guess_valid_ = true;
      guess_found_ = true;
      return &guess_.row();
    }
  }
  return nullptr;
}

void StoredFiles::note_other_writers(db::Connection& conn) {
  // Nothing sets copy_valid_ back to true, so a stale copy stays stale.
  if (conn.total_changes() != changes_) copy_valid_ = false;
}

common::Result<std::optional<db::DirtyCheckRow>> StoredFiles::dirty_check(
    db::Db& db, const model::ScanCandidate& c) {
  if (copy_valid_) {
    CORVANA_TRY(db.with_conn([&](db::Connection& conn) -> common::Status {
      note_other_writers(conn);
      return {};
    }));
  }
  std::optional<db::DirtyCheckRow> stored;
  if (whole_root_) {
    if (const StoredRows::Row* row = find(c.relative_path)) {
      const std::size_t number = guess_.number();
      // Only the first sighting of an active row lowers the count, so a path asked about twice is
      // counted once. When no row is active, active_ is empty and never equal.
      if (!seen_[number] && row->status == active_) --unseen_active_;
      seen_[number] = true;
      stored = db::DirtyCheckRow{row->id, row->file_size, row->file_mtime,
                                 rows_.status_text(row->status)};
    } else {
      // Recorded so that seen() can answer for paths that have no row.
      new_paths_.insert(c.relative_path);
    }
  }
  // Tracking continues even when the copy is stale; only the answer comes from the catalogue.
  if (copy_valid_) return stored;
  return db::with_conn_dirty_check(db, root_id_, c);
}

common::Result<bool> StoredFiles::may_have_unseen_active(db::Db& db) {
  if (copy_valid_) {
    CORVANA_TRY(db.with_conn([&](db::Connection& conn) -> common::Status {
      note_other_writers(conn);
      return {};
    }));
  }
  // With no exact copy, the answer is true, so the after-walk query still runs.
  return !copy_valid_ || unseen_active_ > 0;
}

bool StoredFiles::seen(std::string_view relative_path) {
  if (find(relative_path) != nullptr) return seen_[guess_.number()];
  return new_paths_.contains(relative_path);
}

}  // namespace corvana::scan

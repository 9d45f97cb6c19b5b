#include "scan/stored_files.hpp"

#include <limits>
#include <utility>

namespace corvana::scan {

namespace {

constexpr std::string_view kActive = "active";

// The part of a slot that holds the tag: the upper 32 bits of the path's hash.
constexpr std::uint64_t kTagMask = 0xFFFF'FFFF'0000'0000ULL;

}  // namespace

common::Result<StoredFiles> StoredFiles::of_root(db::Db& db, std::int64_t root_id) {
  StoredFiles files(root_id, true);
  CORVANA_TRY(db.with_conn([&](db::Connection& conn) -> common::Status {
    files.changes_ = conn.total_changes();
    return db::read_dirty_check_rows(
        conn, root_id, [&](std::string_view relative_path, const db::DirtyCheckRow& row) {
          if (row.status == kActive) ++files.unseen_active_;
          files.entries_.push_back(Entry{files.paths_.size(), relative_path.size(), row, false});
          files.paths_.append(relative_path);
        });
  }));
  if (files.entries_.size() >= std::numeric_limits<std::uint32_t>::max()) {
    // More rows than a slot can number: the copy is dropped and the catalogue asked per file.
    files.copy_valid_ = false;
    files.entries_.clear();
    files.paths_.clear();
    return files;
  }
  files.index_entries();
  return files;
}

void StoredFiles::index_entries() {
  std::size_t capacity = 16;
  while (capacity < entries_.size() * 2) capacity *= 2;
  slots_.assign(capacity, 0);
  const std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::uint64_t hash = common::StringHash{}(path_of(entries_[i]));
    std::size_t slot = hash & mask;
    // The paths of one root are unique, so no entry is ever a duplicate of another.
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = (hash & kTagMask) | static_cast<std::uint64_t>(i + 1);
  }
}

const StoredFiles::Entry* StoredFiles::find(std::string_view relative_path) const {
  if (slots_.empty()) return nullptr;
  const std::uint64_t hash = common::StringHash{}(relative_path);
  const std::uint64_t tag = hash & kTagMask;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    if ((slots_[slot] & kTagMask) != tag) continue;
    const Entry& e = entries_[(slots_[slot] & ~kTagMask) - 1];
    if (path_of(e) == relative_path) return &e;
  }
  return nullptr;
}

StoredFiles::Entry* StoredFiles::find(std::string_view relative_path) {
  if (next_guess_ < entries_.size() && path_of(entries_[next_guess_]) == relative_path) {
    return &entries_[next_guess_++];
  }
  Entry* e = const_cast<Entry*>(std::as_const(*this).find(relative_path));
  if (e != nullptr) next_guess_ = static_cast<std::size_t>(e - entries_.data()) + 1;
  return e;
}

void StoredFiles::note_other_writers(db::Connection& conn) {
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
  const Entry* entry = nullptr;
  if (whole_root_) {
    if (Entry* e = find(c.relative_path)) {
      if (!e->seen && e->row.status == kActive) --unseen_active_;
      e->seen = true;
      entry = e;
    } else {
      new_paths_.insert(c.relative_path);
    }
  }
  if (copy_valid_) {
    if (entry == nullptr) return std::optional<db::DirtyCheckRow>{};
    return std::optional<db::DirtyCheckRow>(entry->row);
  }
  return db::with_conn_dirty_check(db, root_id_, c);
}

common::Result<bool> StoredFiles::may_have_unseen_active(db::Db& db) {
  if (copy_valid_) {
    CORVANA_TRY(db.with_conn([&](db::Connection& conn) -> common::Status {
      note_other_writers(conn);
      return {};
    }));
  }
  return !copy_valid_ || unseen_active_ > 0;
}

bool StoredFiles::seen(std::string_view relative_path) const {
  if (const Entry* e = find(relative_path)) return e->seen;
  return new_paths_.contains(relative_path);
}

}  // namespace corvana::scan

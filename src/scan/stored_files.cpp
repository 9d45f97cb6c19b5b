#include "scan/stored_files.hpp"

#include <algorithm>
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
  bool fits = true;
  CORVANA_TRY(db.with_conn([&](db::Connection& conn) -> common::Status {
    files.changes_ = conn.total_changes();
    return db::read_dirty_check_rows(
        conn, root_id, [&](std::string_view relative_path, const db::DirtyCheckRow& row) {
          if (fits) fits = files.add(relative_path, row);
        });
  }));
  if (!fits || files.entries_.size() >= std::numeric_limits<std::uint32_t>::max()) {
    // More rows than a slot can number (or paths or statuses than an entry can): the copy is
    // dropped and the catalogue asked per file.
    files.copy_valid_ = false;
    files.entries_.clear();
    files.path_blocks_.clear();
    files.path_next_ = nullptr;
    files.path_block_left_ = 0;
    files.statuses_.clear();
    files.unseen_active_ = 0;
  }
  return files;
}

bool StoredFiles::add(std::string_view relative_path, const db::DirtyCheckRow& row) {
  if (relative_path.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  // A root's rows hold a handful of distinct statuses: a short search finds each row's.
  auto status = std::find(statuses_.begin(), statuses_.end(), row.status);
  if (status == statuses_.end()) {
    if (statuses_.size() > std::numeric_limits<std::uint8_t>::max()) return false;
    status = statuses_.insert(statuses_.end(), row.status);
  }
  Entry e;
  e.id = row.id;
  e.has_size = row.file_size.has_value();
  e.file_size = row.file_size.value_or(0);
  e.has_mtime = row.file_mtime.has_value();
  e.file_mtime = row.file_mtime.value_or(0);
  e.path = keep_path(relative_path);
  e.path_size = static_cast<std::uint32_t>(relative_path.size());
  e.status = static_cast<std::uint8_t>(status - statuses_.begin());
  e.active = row.status == kActive;
  if (e.active) ++unseen_active_;
  entries_.push_back(e);
  return true;
}

const char* StoredFiles::keep_path(std::string_view relative_path) {
  if (relative_path.size() > path_block_left_) {
    const std::size_t size = std::max(kPathBlockBytes, relative_path.size());
    path_blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    path_next_ = path_blocks_.back().get();
    path_block_left_ = size;
  }
  char* const path = path_next_;
  std::copy(relative_path.begin(), relative_path.end(), path);
  path_next_ += relative_path.size();
  path_block_left_ -= relative_path.size();
  return path;
}

db::DirtyCheckRow StoredFiles::row_of(const Entry& e) const {
  db::DirtyCheckRow row;
  row.id = e.id;
  if (e.has_size) row.file_size = e.file_size;
  if (e.has_mtime) row.file_mtime = e.file_mtime;
  row.status = statuses_[e.status];
  return row;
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

StoredFiles::Entry* StoredFiles::find(std::string_view relative_path) {
  if (next_guess_ < entries_.size() && path_of(entries_[next_guess_]) == relative_path) {
    return &entries_[next_guess_++];
  }
  if (entries_.empty()) return nullptr;
  if (slots_.empty()) index_entries();
  const std::uint64_t hash = common::StringHash{}(relative_path);
  const std::uint64_t tag = hash & kTagMask;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    if ((slots_[slot] & kTagMask) != tag) continue;
    const std::size_t i = (slots_[slot] & ~kTagMask) - 1;
    if (path_of(entries_[i]) == relative_path) {
      next_guess_ = i + 1;
      return &entries_[i];
    }
  }
  return nullptr;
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
      if (!e->seen && e->active) --unseen_active_;
      e->seen = true;
      entry = e;
    } else {
      new_paths_.insert(c.relative_path);
    }
  }
  if (copy_valid_) {
    if (entry == nullptr) return std::optional<db::DirtyCheckRow>{};
    return std::optional<db::DirtyCheckRow>(row_of(*entry));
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

bool StoredFiles::seen(std::string_view relative_path) {
  if (const Entry* e = find(relative_path)) return e->seen;
  return new_paths_.contains(relative_path);
}

}  // namespace corvana::scan

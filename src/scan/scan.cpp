#include "scan/scan.hpp"

#include <cstdint>
#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/stored_path.hpp"
#include "common/time.hpp"
#include "common/unicode.hpp"
#include "common/utf8.hpp"
#include "db/exclusions.hpp"
#include "db/video_files.hpp"
#include "matcher/matcher.hpp"
#include "platform/path_components.hpp"
#include "scan/batch_binding.hpp"
#include "scan/library_root_disk.hpp"
#include "scan/probe.hpp"
#include "scan/scan_lookup.hpp"
#include "scan/stored_files.hpp"
#include "scan/walk.hpp"
#include "scan/walk_names.hpp"
#include "scan/write_batch.hpp"

namespace corvana::scan {

namespace {

namespace fs = std::filesystem;

// The start lies inside the root: its components begin with the root's, none after them climbs
// out with "..", and none of those is a symbolic link. A link inside the root would make the scan
// store an outside folder's files, or files it already holds under a second path; the root's own
// path may be a link. A component that cannot be read ends the check: the start then does not
// exist, which the scan answers by itself.
bool lies_inside(const fs::path& root, const fs::path& start, const platform::FileSystem& files) {
  const auto below = platform::components_below(root, start);
  if (!below || std::find(below->begin(), below->end(), "..") != below->end()) return false;
  fs::path at = root;
  for (const std::string& part : *below) {
    at /= part;
    const auto st = files.stat(at, false);
    if (!st) break;
    if (st->kind == platform::EntryKind::Symlink) return false;
  }
  return true;
}

// Where a scan starts, after the checks that come before any database work: an error, nothing (the
// start no longer exists: the empty summary), or the start path.
common::Result<std::optional<fs::path>> scan_start(const db::LibraryRoot& root,
                                                   std::string_view relative_start,
                                                   const platform::FileSystem& files) {
  const fs::path root_path(root.current_path);
  if (!root_folder_present(root, files)) {
    return common::fail("库根路径不可访问（盘是否离线？）：" + root.current_path);
  }
  const fs::path start = common::resolve_stored_path(root_path, relative_start);
  if (!lies_inside(root_path, start, files)) {
    return common::fail("扫描起点越界（不在库根下）：" + common::to_valid_utf8(start.native()));
  }
  if (!files.stat(start, true)) return std::optional<fs::path>{};
  return std::optional<fs::path>(start);
}

// What a new file brings to its write: everything but the binding is settled without the lock.
struct NewFile {
  model::ScanCandidate candidate{};               // the file found by the walk
  model::ParsedName parsed{};                     // its parsed name
  std::optional<model::MediaProbe> probe{};       // its probe's facts, if any
  bool bound_checked = false;                     // the binding ran before an online lookup
  std::optional<std::int64_t> bound{};            // then: the known work it found
  std::optional<model::TmdbMetadata> metadata{};  // then: the lookup's record, if any
};

// One scan's working state, from the walk's first item to the summary.
class LibraryScan {
 public:
  LibraryScan(db::Db& db, const db::LibraryRoot& root,
              const std::optional<fs::path>& mediainfo, const scraper::TmdbClient* client,
              const fs::path& image_root, common::EventSink& events, bool whole_root,
              const WriteBatchLimits& batching)
      : db_(db),
        root_(root),
        mediainfo_(mediainfo),
        client_(client),
        image_root_(image_root),
        events_(events),
        whole_root_(whole_root),
        batch_(batching) {}

  common::Result<ScanSummary> run(const fs::path& start, const platform::FileSystem& files) {
    summary_.scan_started_at = common::now_rfc3339();
    CORVANA_TRY_ASSIGN(const auto exclusions, db::with_conn_exclusions_for_scan(db_, root_.id));
    if (whole_root_) {
      CORVANA_TRY_ASSIGN(stored_, StoredFiles::of_root(db_, root_.id));
    }
    LibraryWalk walk(fs::path(root_.current_path), start, exclusions, files);
    while (const WalkItem* item = walk.next()) {
      if (item->kind != WalkItem::Kind::Candidate) {
        ++summary_.errors;
        unseen_.push_back({item->unseen_relative, item->kind == WalkItem::Kind::WalkError});
      } else if (auto handled = handle(item->candidate, item->path); !handled) {
        // The files queued before this one come first, and so does their failure.
        CORVANA_TRY(flush());
        return std::unexpected(std::move(handled).error());
      }
      if (batch_.due()) CORVANA_TRY(flush());
    }
    CORVANA_TRY(flush());
    if (whole_root_) CORVANA_TRY(mark_unseen());
    return std::move(summary_);
  }

 private:
  // The candidate steps: unchanged, changed or new; once its batch has committed, each file
  // counts once and sends one event.
  common::Status handle(const model::ScanCandidate& candidate, const std::string& path) {
    CORVANA_TRY_ASSIGN(const auto stored, stored_.dirty_check(db_, candidate));
    if (!stored) return handle_new(candidate, path);
    if (stored->file_size == static_cast<std::int64_t>(candidate.file_size) &&
        stored->file_mtime == candidate.file_mtime) {
      if (stored->status != "active") {
        batch_.add([this, id = stored->id, rel = candidate.relative_path](db::Transaction& tx)
                       -> common::Result<WriteBatch::Committed> {
          CORVANA_TRY(db::mark_file_active(tx, id));
          binding_.forget();
          return counted_later(summary_.unchanged, rel);
        });
      } else if (batch_.empty()) {
        // Most files of a rescan: nothing to write and nothing queued to wait for.
        counted(summary_.unchanged, candidate.relative_path);
      } else {
        batch_.add(counted_later(summary_.unchanged, candidate.relative_path));
      }
      return {};
    }
    batch_.add([this, id = stored->id, size = static_cast<std::int64_t>(candidate.file_size),
                mtime = candidate.file_mtime, probe = probe_of(candidate, path),
                rel = candidate.relative_path](db::Transaction& tx)
                   -> common::Result<WriteBatch::Committed> {
      CORVANA_TRY(db::update_file_physical(tx, id, size, mtime));
      if (probe) CORVANA_TRY(db::update_file_media(tx, id, *probe));
      binding_.forget();  // the file is active again
      return counted_later(summary_.updated, rel);
    });
    return {};
  }

  // The new-file steps; a name that says nothing is skipped without a count.
  common::Status handle_new(const model::ScanCandidate& candidate, const std::string& path) {
    const auto folders = parent_folder_names(candidate.relative_path);
    NewFile file{.candidate = candidate,
                 .parsed = matcher::match_file_name(candidate.stem, folders)};
    if (!candidate.disc_kind && common::trim(file.parsed.title).empty() && !file.parsed.year &&
        !file.parsed.episode) {
      return {};
    }
    file.probe = probe_of(candidate, path);
    if (client_ != nullptr && !breaker_.tripped() &&
        eligible_for_lookup(file.parsed, file.probe ? &*file.probe : nullptr)) {
      // Whether to look the file up depends on its binding, which must see every file before it
      // stored; the lookup itself runs without the lock.
      CORVANA_TRY(flush());
      CORVANA_TRY_ASSIGN(file.bound,
                         db::with_conn_find_bound_item(db_, root_.id, candidate, file.parsed));
      file.bound_checked = true;
      if (!file.bound) {
        file.metadata = look_up_new_work(*client_, file.parsed, candidate.relative_path,
                                         image_root_, breaker_, answers_, events_);
      }
    }
    batch_.add([this, file = std::move(file)](db::Transaction& tx)
                   -> common::Result<WriteBatch::Committed> {
      // In the batch's transaction the binding sees the files written before this one.
      std::optional<std::int64_t> bound = file.bound;
      if (!file.bound_checked) {
        CORVANA_TRY_ASSIGN(bound, binding_.bind(tx, file.candidate.relative_path, file.parsed));
      }
      const db::NewFileInput input{
          .library_root_id = root_.id,
          .candidate = &file.candidate,
          .parsed = &file.parsed,
          .bound_item = bound,
          .bound_in_transaction = !file.bound_checked,
          // The dirty check found no row, and nobody else has written since it did.
          .known_unstored = stored_.exact(),
          .metadata = file.metadata ? &*file.metadata : nullptr,
          .probe = file.probe ? &*file.probe : nullptr,
      };
      CORVANA_TRY_ASSIGN(const db::SavedNewFile saved, db::save_new_file(tx, input));
      if (file.metadata) {
        binding_.forget();  // the record may have rewritten a known work's year
      } else if (!saved.already_stored) {
        binding_.stored(file.candidate.relative_path, saved.media_item_id);
      }
      if (saved.already_stored) {
        // Another scan stored this file since our lookup: its row stands as it is.
        return counted_later(summary_.unchanged, file.candidate.relative_path);
      }
      return WriteBatch::Committed([this, work = saved.media_item_id,
                                    rel = file.candidate.relative_path] {
        touched_.insert(work);
        counted(summary_.added, rel);
      });
    });
    return {};
  }

  // Counts a handled file under `outcome` and sends its "scan://progress".
  void counted(std::uint64_t& outcome, std::string_view relative_path) {
    ++outcome;
    ++summary_.scanned;
    events_.emit(kScanProgressEvent, scan_progress_json(summary_.scanned, relative_path));
  }
  WriteBatch::Committed counted_later(std::uint64_t& outcome, std::string relative_path) {
    return [this, &outcome, rel = std::move(relative_path)] { counted(outcome, rel); };
  }

  common::Status flush() {
    return batch_.flush(db_, stored_, [this] { binding_.begin(); });
  }

  // The technical facts of a file (never of a disc unit or image); a failed probe counts as none.
  std::optional<model::MediaProbe> probe_of(const model::ScanCandidate& candidate,
                                            const std::string& path) const {
    if (candidate.disc_kind) return std::nullopt;
    // The walk's statx found a regular file of this size: the probe need not stat it again.
    auto probe = probe_video(fs::path(path), mediainfo_, candidate.file_size);
    if (!probe) return std::nullopt;
    return std::move(*probe);
  }

  // After the walk of a whole root: the active files not seen are replaced when their work
  // received a new file in this scan, missing otherwise. A file the walk could not see (below a
  // folder it could not list, or one whose record it could not build) may still be on disk, so it
  // is only ever missing: the page must not offer it for deletion.
  common::Status mark_unseen() {
    CORVANA_TRY_ASSIGN(const bool unseen_possible, stored_.may_have_unseen_active(db_));
    if (!unseen_possible) return {};
    CORVANA_TRY_ASSIGN(const auto active, db::with_conn_active_files(db_, root_.id));
    const db::ExclusionSet not_seeable(unseen_);
    std::vector<std::int64_t> missing;
    std::vector<std::int64_t> replaced;
    for (const db::ActiveFileRow& row : active) {
      if (stored_.seen(row.relative_path)) continue;
      if (touched_.contains(row.media_item_id) && !not_seeable.is_excluded(row.relative_path)) {
        replaced.push_back(row.id);
        summary_.replaced_items.push_back(
            ReplacedItem{row.id, row.media_item_id, row.title, row.relative_path});
      } else {
        missing.push_back(row.id);
      }
    }
    if (!missing.empty()) {
      CORVANA_TRY_ASSIGN(const std::int64_t n, db::with_tx_mark_missing(db_, missing));
      summary_.missing = static_cast<std::uint64_t>(n);
    }
    if (!replaced.empty()) {
      CORVANA_TRY_ASSIGN(const std::int64_t n, db::with_tx_mark_replaced(db_, replaced));
      summary_.replaced = static_cast<std::uint64_t>(n);
    }
    return {};
  }

  db::Db& db_;
  const db::LibraryRoot& root_;
  const std::optional<fs::path>& mediainfo_;
  const scraper::TmdbClient* client_;
  const fs::path& image_root_;
  common::EventSink& events_;
  const bool whole_root_;  // the after-walk phase runs

  ScanSummary summary_;
  StoredFiles stored_ = StoredFiles::per_file(root_.id);  // stored rows and the paths seen
  std::unordered_set<std::int64_t> touched_;  // works that received a new file
  // What the walk could not see: a failed candidate's path, or a folder it could not list.
  std::vector<db::ScanExclusion> unseen_;
  LookupBreaker breaker_;
  LookupAnswers answers_;  // what this scan's lookups answered, by what they asked
  WriteBatch batch_;  // the writes not yet committed, with what follows them
  BatchBinding binding_{root_.id};  // the binding of new files inside a batch
};

common::Result<ScanSummary> scan_from(db::Db& db, const db::LibraryRoot& root,
                                      std::string_view relative_start, bool whole_root,
                                      const std::optional<fs::path>& mediainfo,
                                      const scraper::TmdbClient* client,
                                      const fs::path& image_root, common::EventSink& events,
                                      const platform::FileSystem& files,
                                      const WriteBatchLimits& batching) {
  CORVANA_TRY_ASSIGN(const auto start, scan_start(root, relative_start, files));
  if (!start) return ScanSummary{};
  LibraryScan scan(db, root, mediainfo, client, image_root, events, whole_root, batching);
  return scan.run(*start, files);
}

}  // namespace

common::Result<ScanSummary> scan_library_root(db::Db& db, const db::LibraryRoot& root,
                                              const std::optional<fs::path>& mediainfo,
                                              const scraper::TmdbClient* client,
                                              const fs::path& image_root,
                                              common::EventSink& events,
                                              const platform::FileSystem& files,
                                              const WriteBatchLimits& batching) {
  return scan_from(db, root, "", true, mediainfo, client, image_root, events, files, batching);
}

common::Result<ScanSummary> scan_library_subtree(db::Db& db, const db::LibraryRoot& root,
                                                 std::string_view relative_start,
                                                 const std::optional<fs::path>& mediainfo,
                                                 const scraper::TmdbClient* client,
                                                 const fs::path& image_root,
                                                 common::EventSink& events,
                                                 const platform::FileSystem& files,
                                                 const WriteBatchLimits& batching) {
  return scan_from(db, root, relative_start, false, mediainfo, client, image_root, events, files,
                   batching);
}

}  // namespace corvana::scan

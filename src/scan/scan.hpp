// The library scan: brings the catalogue in line with what lies on disk under one library root
// (scan_library_root) or under one folder or file of it (scan_library_subtree).
//
// Order of a scan:
//   1. the start checks: the root's folder must be there with the root's marker (an empty mount
//      point or another disk mounted in its place is not the root), the start must lie inside the
//      root without passing through a link, and a start that no longer exists ends the scan with
//      the empty summary;
//   2. the root's exclusions are read, and the walk (walk.hpp) runs from the start;
//   3. each candidate is compared with its stored row: an unchanged file is at most made active
//      again; a changed one is probed and rewritten; a new one is parsed, probed, bound to a known
//      work or looked up online (scan_lookup.hpp), and stored with its work. The writes gather in
//      batches (write_batch.hpp): one transaction for up to a thousand files, written when
//      the batch is full or its first file has waited 100 ms, before a file that may be looked
//      up (its binding must see every file before it), and at the end of the walk. A new file is
//      bound inside the batch's transaction, so the episodes of a new series bind to the work its
//      first episode created. Once its batch has committed, every file counts once and sends one
//      "scan://progress", in walk order; a failing file's own writes are undone, the files before
//      it stay stored, and the scan stops with its error;
//   4. after the walk of a whole root, the root's active files that were not seen are marked
//      replaced (their work received a new file in this scan) or missing; a file the walk could
//      not see (below a folder it could not list, or whose record failed) is only ever missing.
// Each database step (a dirty check, a batch) takes the lock for that step only; no lock is held
// across the walk, a probe, a lookup or a download. All working state lives in the call, so scans
// may run side by side.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/error.hpp"
#include "common/event_sink.hpp"
#include "db/library_roots.hpp"
#include "db/mod.hpp"
#include "platform/file_system.hpp"
#include "scan/scan_summary.hpp"
#include "scan/write_batch.hpp"
#include "scraper/tmdb_client.hpp"

namespace corvana::scan {

// Scans the whole root. `mediainfo` is the MediaInfo program when one was found; `client` is
// none when no credential is set, and then nothing is looked up; `image_root` (the data folder)
// receives posters/ and people/; `events` carries "scan://progress" and "scrape://progress" to
// the page; `files` is the disk, a fake in tests; `batching` says when a batch of writes is
// written (tests write one file at a time to compare). Errors: "库根路径不可访问（盘是否离线？）："
// and the root's path when its folder is not a readable folder holding the root's marker; any
// database step's own error.
common::Result<ScanSummary> scan_library_root(
    db::Db& db, const db::LibraryRoot& root,
    const std::optional<std::filesystem::path>& mediainfo, const scraper::TmdbClient* client,
    const std::filesystem::path& image_root, common::EventSink& events,
    const platform::FileSystem& files = platform::real_file_system(),
    const WriteBatchLimits& batching = {});

// Scans the folder or file `relative_start` ("\"-separated, "" for the root itself) of the root,
// without the missing and replaced phase. Errors as scan_library_root, and "扫描起点越界（不在库根
// 下）：" and the start when it does not lie inside the root or one of its components below the
// root is a symbolic link (the root's own path may be one). A start that cannot be read answers
// the empty summary, with nothing read from or written to the catalogue.
common::Result<ScanSummary> scan_library_subtree(
    db::Db& db, const db::LibraryRoot& root, std::string_view relative_start,
    const std::optional<std::filesystem::path>& mediainfo, const scraper::TmdbClient* client,
    const std::filesystem::path& image_root, common::EventSink& events,
    const platform::FileSystem& files = platform::real_file_system(),
    const WriteBatchLimits& batching = {});

}  // namespace corvana::scan

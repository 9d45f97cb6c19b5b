// What a library scan answers and reports: the summary of the whole scan, the stored files it
// marked replaced, and the payload of "scan://progress" sent after each file it handled.
//
// The scan fills a ScanSummary as it goes and answers it at the end; the command writes it to the
// page with write_json. For every counted file the scan sends scan_progress_json of the new count
// and the file's relative path as the event kScanProgressEvent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace corvana::scan {

inline constexpr std::string_view kScanProgressEvent = "scan://progress";

// A stored file that was not found while its work received a new file in the same scan.
struct ReplacedItem {
  std::int64_t video_file_id = 0;  // the file's row id
  std::int64_t media_item_id = 0;  // its work
  std::string title{};             // the work's title
  std::string relative_path{};     // the file's stored relative path

  // {"videoFileId","mediaItemId","title","relativePath"}
  void write_json(common::JsonWriter& out) const;

  bool operator==(const ReplacedItem&) const = default;
};

// The answer of a scan. The empty summary (a start that no longer exists) has an empty
// scan_started_at and every count 0.
struct ScanSummary {
  std::string scan_started_at{};             // now_rfc3339 at the start; "" in the empty summary
  std::uint64_t scanned = 0;                 // added + updated + unchanged
  std::uint64_t added = 0;                   // new files stored
  std::uint64_t updated = 0;                 // known files whose size or time changed
  std::uint64_t unchanged = 0;               // known files with the same size and time
  std::uint64_t missing = 0;                 // stored files marked missing after the walk
  std::uint64_t replaced = 0;                // stored files marked replaced after the walk
  std::vector<ReplacedItem> replaced_items{};  // one per replaced file, in the after-walk order
  std::uint64_t errors = 0;                  // walk errors and candidates that could not be built

  // {"scanStartedAt","scanned","added","updated","unchanged","missing","replaced",
  //  "replacedItems","errors"}
  void write_json(common::JsonWriter& out) const;

  bool operator==(const ScanSummary&) const = default;
};

// The payload of "scan://progress".
struct ScanProgress {
  std::uint64_t scanned = 0;       // files handled so far, 1 for the first
  std::string current_relative{};  // the relative path of the file just handled

  // {"scanned","currentRelative"}
  void write_json(common::JsonWriter& out) const;

  bool operator==(const ScanProgress&) const = default;
};

// The JSON text of a ScanProgress, written straight from its two values (one per handled file).
std::string scan_progress_json(std::uint64_t scanned, std::string_view current_relative);

}  // namespace corvana::scan

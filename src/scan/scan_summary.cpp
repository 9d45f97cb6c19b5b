/*
 * Turns the scan's results into JSON through a common::JsonWriter: the summary with its counters
 * and a nested array of replaced items, and the per-file progress payload.
 * ScanProgress::write_json and scan_progress_json both go through write_scan_progress, so the
 * struct and the per-file path give the same keys in the same order.
 */
#include "scan/scan_summary.hpp"

namespace corvana::scan {

void ReplacedItem::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("videoFileId", video_file_id);
  out.field("mediaItemId", media_item_id);
  out.field("title", title);
  out.field("relativePath", relative_path);
  out.end_object();
}

void ScanSummary::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("scanStartedAt", scan_started_at);
  out.field("scanned", scanned);
  out.field("added", added);
  out.field("updated", updated);
  out.field("unchanged", unchanged);
  out.field("missing", missing);
  out.field("replaced", replaced);
  out.key("replacedItems");
  out.begin_array();
  // Each item writes its own object inside the array, in the vector's order; an empty vector
  // leaves the array with no elements.
  for (const ReplacedItem& item : replaced_items) item.write_json(out);
  out.end_array();
  out.field("errors", errors);
  out.end_object();
}

namespace {

void write_scan_progress(common::JsonWriter& out, std::uint64_t scanned,
                         std::string_view current_relative) {
  out.begin_object();
  out.field("scanned", scanned);
  out.field("currentRelative", current_relative);
  out.end_object();
}

}  // namespace

void ScanProgress::write_json(common::JsonWriter& out) const {
  write_scan_progress(out, scanned, current_relative);
}

// Writes straight from the view, so no ScanProgress and no std::string copy of the path is built
// for each handled file.
std::string scan_progress_json(std::uint64_t scanned, std::string_view current_relative) {
  common::JsonWriter out;
  // Room for the path at its longest escaped, so the text is written into one buffer.
  out.reserve(48 + 6 * current_relative.size());
  write_scan_progress(out, scanned, current_relative);
  return out.take();
}

}  // namespace corvana::scan

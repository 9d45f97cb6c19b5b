// The rescan as a whole process, for bench/rescan_process.sh, which times it against find.
//
//   bench_rescan_process prepare DIR   writes DIR/tree (100,000 small video files) and
//                                      DIR/library.db with the tree registered and scanned once;
//   bench_rescan_process scan DIR      opens DIR/library.db, scans its one registered root with no
//                                      metadata client and no MediaInfo, prints the summary and
//                                      exits; status 1 when not every file was found unchanged.
//
// Events go to a sink that drops them, as no page is open.
#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/event_sink.hpp"
#include "common/json.hpp"
#include "db/library_roots.hpp"
#include "db/mod.hpp"
#include "library_tree.hpp"
#include "scan/scan.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvana;

constexpr int kShows = 1'000;
constexpr std::uint64_t kFiles = std::uint64_t{kShows} * bench::kEpisodesPerShow;

int report(std::string_view what, const common::Error& error) {
  fmt::print(stderr, "{}: {}\n", what, common::error_to_string(error));
  return 1;
}

int prepare(const fs::path& dir) {
  const fs::path tree = dir / "tree";
  if (!bench::write_library_tree(tree, kShows)) {
    fmt::print(stderr, "writing {} failed\n", tree.string());
    return 1;
  }
  db::DbHandle db;
  auto root = bench::open_catalogue(dir / "library.db", tree, db);
  if (!root) return report("registering the root failed", root.error());
  common::NullEventSink events;
  auto first = scan::scan_library_root(*db, *root, std::nullopt, nullptr, dir, events);
  if (!first) return report("the first scan failed", first.error());
  if (first->added != kFiles) {
    fmt::print(stderr, "the first scan added {} files, not {}\n", first->added, kFiles);
    return 1;
  }
  return 0;
}

int rescan(const fs::path& dir) {
  auto db = db::open_database(dir / "library.db");
  if (!db) return report("opening the catalogue failed", db.error());
  auto roots = db::with_conn_list_roots(**db);
  if (!roots) return report("reading the roots failed", roots.error());
  if (roots->size() != 1) {
    fmt::print(stderr, "the catalogue holds {} roots, not one\n", roots->size());
    return 1;
  }
  common::NullEventSink events;
  auto summary = scan::scan_library_root(**db, roots->front(), std::nullopt, nullptr, dir, events);
  if (!summary) return report("the rescan failed", summary.error());
  common::JsonWriter out;
  summary->write_json(out);
  fmt::print("{}\n", out.str());
  return summary->unchanged == kFiles && summary->scanned == kFiles ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc == 3 ? argv[1] : "";
  if (mode == "prepare") return prepare(argv[2]);
  if (mode == "scan") return rescan(argv[2]);
  fmt::print(stderr, "usage: bench_rescan_process prepare|scan DIR\n");
  return 2;
}

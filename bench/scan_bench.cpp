// The rescan of an unchanged library against find on the same tree.
//
// Builds 100,000 small video files in 2,000 folders (1,000 shows, each with a season folder of
// 100 episodes named as the matcher reads them, so none is skipped), scans them once into a fresh
// catalogue with no metadata client and no MediaInfo, and then times, on the warm cache:
//   - BM_Rescan: scan_library_root over the unchanged tree, events included (counted by a sink
//     that drops them); every iteration must report 100,000 unchanged files;
//   - BM_WalkOnly: the library walk alone, for reference;
//   - BM_Find: find DIR -type f -printf '%s %T@\n' through the process runner.
// At the end it prints how many times find's time the rescan takes (the budget is 2).
#include <benchmark/benchmark.h>

#include "ratio_reporter.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/event_sink.hpp"
#include "db/library_roots.hpp"
#include "db/mod.hpp"
#include "platform/process.hpp"
#include "scan/library_root_disk.hpp"
#include "scan/scan.hpp"
#include "scan/walk.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvana;

constexpr int kShows = 1'000;
constexpr int kEpisodesPerShow = 100;
constexpr std::uint64_t kFiles = std::uint64_t{kShows} * kEpisodesPerShow;

// Counts the events and drops them.
class CountingSink final : public common::EventSink {
 public:
  void emit(std::string_view, std::string) override { ++count; }
  std::uint64_t count = 0;
};

struct Library {
  testing::TempDir dir;  // tree/ and library.db
  fs::path tree;         // the library root's folder
  db::DbHandle db;       // the catalogue
  db::LibraryRoot root;  // the registered root
  std::string error;     // why building failed, if it did
};

void write_tree(const fs::path& tree) {
  for (int show = 1; show <= kShows; ++show) {
    const std::string name = fmt::format("Show {:04} ({})", show, 1950 + show % 70);
    const fs::path season = tree / name / "Season 1";
    fs::create_directories(season);
    for (int e = 1; e <= kEpisodesPerShow; ++e) {
      const fs::path file = season / fmt::format("Show {:04} S01E{:03}.mkv", show, e);
      std::FILE* f = std::fopen(file.c_str(), "wb");
      if (f != nullptr) {
        std::fputs("x", f);
        std::fclose(f);
      }
    }
  }
}

Library& library() {
  static const std::unique_ptr<Library> lib = [] {
    auto l = std::make_unique<Library>();
    l->tree = l->dir / "tree";
    write_tree(l->tree);
    auto db = db::open_database(l->dir / "library.db");
    if (!db) {
      l->error = common::error_to_string(db.error());
      return l;
    }
    l->db = *db;
    auto id = db::with_tx_add_library_root(
        *l->db, db::NewLibraryRoot{"bench-root", std::nullopt, l->tree.string(), std::nullopt});
    if (!id) {
      l->error = common::error_to_string(id.error());
      return l;
    }
    if (auto marked = scan::write_root_marker(l->tree, "bench-root"); !marked) {
      l->error = common::error_to_string(marked.error());
      return l;
    }
    l->root.id = *id;
    l->root.root_uuid = "bench-root";
    l->root.current_path = l->tree.string();
    CountingSink sink;
    auto first =
        scan::scan_library_root(*l->db, l->root, std::nullopt, nullptr, l->dir.path(), sink);
    if (!first) {
      l->error = common::error_to_string(first.error());
    } else if (first->added != kFiles) {
      l->error = fmt::format("the first scan added {} files, not {}", first->added, kFiles);
    }
    return l;
  }();
  return *lib;
}

void BM_Rescan(benchmark::State& state) {
  Library& lib = library();
  if (!lib.error.empty()) {
    state.SkipWithError(lib.error.c_str());
    return;
  }
  for (auto _ : state) {
    CountingSink sink;
    auto summary =
        scan::scan_library_root(*lib.db, lib.root, std::nullopt, nullptr, lib.dir.path(), sink);
    if (!summary || summary->unchanged != kFiles || summary->scanned != kFiles ||
        sink.count != kFiles) {
      state.SkipWithError("the rescan did not find every file unchanged");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFiles));
}
BENCHMARK(BM_Rescan)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_WalkOnly(benchmark::State& state) {
  Library& lib = library();
  if (!lib.error.empty()) {
    state.SkipWithError(lib.error.c_str());
    return;
  }
  for (auto _ : state) {
    scan::LibraryWalk walk(lib.tree, lib.tree, {});
    std::uint64_t n = 0;
    while (const scan::WalkItem* item = walk.next()) {
      if (item->kind == scan::WalkItem::Kind::Candidate) ++n;
    }
    if (n != kFiles) {
      state.SkipWithError("the walk missed files");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFiles));
}
BENCHMARK(BM_WalkOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Find(benchmark::State& state) {
  Library& lib = library();
  const auto find = platform::find_program_on_path("find");
  if (!lib.error.empty() || !find) {
    state.SkipWithError(lib.error.empty() ? "find not found" : lib.error.c_str());
    return;
  }
  const std::vector<std::string> args = {lib.tree.string(), "-type", "f", "-printf", "%s %T@\n"};
  for (auto _ : state) {
    auto out = platform::run_captured(*find, args);
    if (!out || !out->status.success()) {
      state.SkipWithError("find failed");
      return;
    }
    benchmark::DoNotOptimize(out->out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFiles));
}
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  corvana::bench::RatioReporter reporter;
  if (!corvana::bench::run_benchmarks(argc, argv, reporter)) return 1;
  for (const char* name : {"BM_Rescan", "BM_WalkOnly"}) {
    if (const auto r = reporter.ratio(name, "BM_Find")) {
      std::printf("%s takes %.2fx the time of find (budget for the rescan: 2x)\n", name, *r);
    }
  }
  return 0;
}

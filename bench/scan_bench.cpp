// The library scan against find on the same tree: the rescan of an unchanged library and the
// first scan into an empty catalogue.
//
// Builds trees of small video files (library_tree.hpp: series folders of 100 episodes named as
// the matcher reads them, so none is skipped, each a tiny MP4 header) and times, on the warm
// cache, with no metadata client and no MediaInfo:
//   - BM_FirstScan/N: scan_library_root of an N-file tree into a fresh catalogue, events included
//     (counted by a sink that drops them); every iteration must add N files. Creating the
//     catalogue and registering the root are not timed.
//   - BM_Rescan: scan_library_root over the unchanged 100,000-file tree, scanned once before;
//     every iteration must report 100,000 unchanged files;
//   - BM_WalkOnly: the library walk alone, for reference;
//   - BM_Find/N: find DIR -type f -printf '%s %T@\n' through the process runner over the N-file
//     tree.
// Everything is measured in wall time, since find runs in a child process. At the end it prints
// how many times find's time each scan takes (budgets: 2 for the rescan, 10 for the first scan of
// 100,000 files) and the first scan's time per file at 300,000 files against 10,000 (budget 1.2).
#include <benchmark/benchmark.h>

#include "library_tree.hpp"
#include "ratio_reporter.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/event_sink.hpp"
#include "db/mod.hpp"
#include "platform/process.hpp"
#include "scan/scan.hpp"
#include "scan/walk.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvana;

constexpr std::int64_t kRescanFiles = 100'000;

// Counts the events and drops them.
class CountingSink final : public common::EventSink {
 public:
  void emit(std::string_view, std::string) override { ++count; }
  std::uint64_t count = 0;
};

// One tree of `files` video files, written once and kept to the end of the program.
struct Tree {
  testing::TempDir dir;  // holds tree/
  fs::path path;         // the library root's folder
  std::string error;     // why writing failed, if it did
};

const Tree& tree_of(std::int64_t files) {
  static std::map<std::int64_t, std::unique_ptr<Tree>> trees;
  auto& tree = trees[files];
  if (!tree) {
    tree = std::make_unique<Tree>();
    tree->path = tree->dir / "tree";
    if (!bench::write_library_tree(tree->path,
                                   static_cast<int>(files / bench::kEpisodesPerShow))) {
      tree->error = "writing the tree failed";
    }
  }
  return *tree;
}

// The 100,000-file tree with a catalogue that has scanned it once.
struct Library {
  testing::TempDir dir;  // holds library.db
  fs::path tree;         // the library root's folder
  db::DbHandle db;       // the catalogue
  db::LibraryRoot root;  // the registered root
  std::string error;     // why building failed, if it did
};

Library& library() {
  static const std::unique_ptr<Library> lib = [] {
    auto l = std::make_unique<Library>();
    const Tree& tree = tree_of(kRescanFiles);
    l->tree = tree.path;
    if (!tree.error.empty()) {
      l->error = tree.error;
      return l;
    }
    auto root = bench::open_catalogue(l->dir / "library.db", l->tree, l->db);
    if (!root) {
      l->error = common::error_to_string(root.error());
      return l;
    }
    l->root = *root;
    CountingSink sink;
    auto first =
        scan::scan_library_root(*l->db, l->root, std::nullopt, nullptr, l->dir.path(), sink);
    if (!first) {
      l->error = common::error_to_string(first.error());
    } else if (first->added != kRescanFiles) {
      l->error = fmt::format("the first scan added {} files, not {}", first->added, kRescanFiles);
    }
    return l;
  }();
  return *lib;
}

// The tree sizes the first scan and find are measured on, in wall time.
void over_tree_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10'000)->Arg(100'000)->Arg(300'000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
  b->UseRealTime();
}

void BM_FirstScan(benchmark::State& state) {
  const std::int64_t files = state.range(0);
  const Tree& tree = tree_of(files);
  if (!tree.error.empty()) {
    state.SkipWithError(tree.error.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<testing::TempDir>();
    db::DbHandle db;
    auto root = bench::open_catalogue(*dir / "library.db", tree.path, db);
    if (!root) {
      state.SkipWithError(common::error_to_string(root.error()).c_str());
      return;
    }
    CountingSink sink;
    state.ResumeTiming();
    auto summary = scan::scan_library_root(*db, *root, std::nullopt, nullptr, dir->path(), sink);
    state.PauseTiming();
    if (!summary || summary->added != static_cast<std::uint64_t>(files) ||
        sink.count != static_cast<std::uint64_t>(files)) {
      state.SkipWithError(summary ? "the first scan did not add every file"
                                  : common::error_to_string(summary.error()).c_str());
      return;
    }
    db.reset();
    dir.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(BM_FirstScan)->Apply(over_tree_sizes);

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
    if (!summary || summary->unchanged != kRescanFiles || summary->scanned != kRescanFiles ||
        sink.count != kRescanFiles) {
      state.SkipWithError("the rescan did not find every file unchanged");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRescanFiles);
}
BENCHMARK(BM_Rescan)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_WalkOnly(benchmark::State& state) {
  Library& lib = library();
  if (!lib.error.empty()) {
    state.SkipWithError(lib.error.c_str());
    return;
  }
  for (auto _ : state) {
    scan::LibraryWalk walk(lib.tree, lib.tree, {});
    std::int64_t n = 0;
    while (const scan::WalkItem* item = walk.next()) {
      if (item->kind == scan::WalkItem::Kind::Candidate) ++n;
    }
    if (n != kRescanFiles) {
      state.SkipWithError("the walk missed files");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRescanFiles);
}
BENCHMARK(BM_WalkOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// find runs in a child process, so only wall time says what it costs.
void BM_Find(benchmark::State& state) {
  const std::int64_t files = state.range(0);
  const Tree& tree = tree_of(files);
  const auto find = platform::find_program_on_path("find");
  if (!tree.error.empty() || !find) {
    state.SkipWithError(tree.error.empty() ? "find not found" : tree.error.c_str());
    return;
  }
  const std::vector<std::string> args = {tree.path.string(), "-type", "f", "-printf",
                                         "%s %T@\n"};
  for (auto _ : state) {
    auto out = platform::run_captured(*find, args);
    if (!out || !out->status.success()) {
      state.SkipWithError("find failed");
      return;
    }
    benchmark::DoNotOptimize(out->out.data());
  }
  state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(BM_Find)->Apply(over_tree_sizes);

}  // namespace

int main(int argc, char** argv) {
  corvana::bench::RatioReporter reporter;
  if (!corvana::bench::run_benchmarks(argc, argv, reporter)) return 1;
  const auto print_ratio = [&](const char* ours, const char* baseline, const char* budget) {
    if (const auto r = reporter.ratio(ours, baseline)) {
      std::printf("%s takes %.2fx the time of %s (budget: %s)\n", ours, *r, baseline, budget);
    }
  };
  print_ratio("BM_Rescan", "BM_Find/100000", "2x");
  print_ratio("BM_WalkOnly", "BM_Find/100000", "none");
  for (const char* n : {"10000", "100000", "300000"}) {
    const std::string scan = fmt::format("BM_FirstScan/{}", n);
    const std::string find = fmt::format("BM_Find/{}", n);
    print_ratio(scan.c_str(), find.c_str(), std::string_view(n) == "100000" ? "10x" : "none");
  }
  const auto small = reporter.seconds("BM_FirstScan/10000");
  const auto large = reporter.seconds("BM_FirstScan/300000");
  if (small && large && *small > 0) {
    std::printf("BM_FirstScan per file at 300000 files takes %.2fx its time at 10000 "
                "(budget: 1.2x)\n",
                (*large / 300'000) / (*small / 10'000));
  }
  return 0;
}

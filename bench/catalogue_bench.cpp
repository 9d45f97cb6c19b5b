// The catalogue's queries on a library of realistic size: 50,000 works (40,000 films, 10,000
// series of two seasons with seven episodes each), 200,000 files, 140,000 episodes, 300,000 people
// and 650,000 credits, built once in one transaction.
//
// Reports the poster wall (default and searched, with its JSON), the filter lists, the people
// wall (unfiltered and with a role), one series detail, deleting one 14-episode series with its
// exclusions, and binding one new file to a known work. The binding is also timed with the
// case-folding LIKE form of the folder rule, which walks every active file of the root, as the
// baseline the byte range is measured against.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <memory>

#include "catalogue_seed.hpp"
#include "db/manual_edit.hpp"
#include "db/media_items.hpp"
#include "db/media_query.hpp"
#include "db/mod.hpp"
#include "db/people.hpp"
#include "db/video_files.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace corvana;

struct Library {
  testing::TempDir dir;                       // holds library.db
  db::DbHandle db;                            // the open catalogue
  std::int64_t root = 0;                      // the one library root
  std::int64_t first_series = 0;              // id of the first series; the rest follow
  std::int64_t series = 0;                    // how many series there are
  std::int64_t next_series_to_delete = 0;     // the delete benchmark walks the series from here
};

Library& library() {
  static std::unique_ptr<Library> lib = [] {
    auto l = std::make_unique<Library>();
    auto db = db::open_database(l->dir / "library.db");
    if (!db) std::abort();
    l->db = *db;
    auto filled = l->db->with_tx([](db::Transaction& tx) { return bench::seed_catalogue(tx, {}); });
    if (!filled) {
      fmt::print(stderr, "{}\n", common::error_to_string(filled.error()));
      std::abort();
    }
    l->root = filled->root;
    l->first_series = filled->first_series;
    l->series = filled->series;
    l->next_series_to_delete = l->first_series;
    return l;
  }();
  return *lib;
}

template <class T>
void check(const common::Result<T>& r, benchmark::State& state) {
  if (!r) state.SkipWithError(common::error_to_string(r.error()).c_str());
}

void BM_WallDefault(benchmark::State& state) {
  auto& lib = library();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto json = db::with_conn_media_wall(*lib.db, {});
    check(json, state);
    bytes = json ? json->size() : 0;
    benchmark::DoNotOptimize(json);
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WallDefault)->Unit(benchmark::kMillisecond);

void BM_WallSearch(benchmark::State& state) {
  auto& lib = library();
  db::MediaQuery query{.search = "title 12", .sort = db::MediaSort::kYear,
                       .order = db::SortOrder::kDesc};
  for (auto _ : state) {
    auto json = db::with_conn_media_wall(*lib.db, query);
    check(json, state);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_WallSearch)->Unit(benchmark::kMillisecond);

void BM_Facets(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto countries = db::with_conn_countries(*lib.db);
    auto types = db::with_conn_media_types(*lib.db);
    check(countries, state);
    check(types, state);
    benchmark::DoNotOptimize(countries);
    benchmark::DoNotOptimize(types);
  }
}
BENCHMARK(BM_Facets)->Unit(benchmark::kMillisecond);

void BM_PeopleWall(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto json = db::with_conn_people_wall(*lib.db, {});
    check(json, state);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_PeopleWall)->Unit(benchmark::kMillisecond);

void BM_PeopleWallRole(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto json = db::with_conn_people_wall(*lib.db, {.role = "director"});
    check(json, state);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_PeopleWallRole)->Unit(benchmark::kMillisecond);

void BM_SeriesDetail(benchmark::State& state) {
  auto& lib = library();
  const std::int64_t series = lib.first_series + lib.series / 2;
  for (auto _ : state) {
    auto detail = db::with_conn_media_detail(*lib.db, series);
    check(detail, state);
    common::JsonWriter out;
    if (detail && *detail) (*detail)->write_json(out);
    benchmark::DoNotOptimize(out.str());
  }
}
BENCHMARK(BM_SeriesDetail)->Unit(benchmark::kMicrosecond);

// A new file in a known film's folder (the folder rule answers), in a new folder of the series
// tree (the range holds the whole series), and in a new folder (the name rule answers).
void BM_MatchExistingItem(benchmark::State& state) {
  auto& lib = library();
  const char* folders[] = {"Movies\\Title 31234 (2009)", "Series\\Show 4321",
                           "Movies\\Unknown Film (2001)"};
  const char* folder = folders[state.range(0)];
  const model::ParsedName parsed{.title = "title 31234", .year = 2009, .episode = std::nullopt};
  for (auto _ : state) {
    auto found = lib.db->with_conn([&](db::Connection& conn) {
      return db::match_existing_item(conn, lib.root, folder, parsed);
    });
    check(found, state);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_MatchExistingItem)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The same folder rule written as a LIKE pattern that ignores ASCII case.
void BM_MatchExistingItemLikeBaseline(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto found = lib.db->with_conn([&](db::Connection& conn) -> common::Result<std::int64_t> {
      CORVANA_TRY_ASSIGN(db::Statement stmt,
                         conn.prepare_cached("SELECT DISTINCT vf.media_item_id, mi.year "
                                             "FROM video_files vf "
                                             "JOIN media_items mi ON mi.id = vf.media_item_id "
                                             "WHERE vf.library_root_id = ?1 AND vf.status = 'active' "
                                             "AND vf.relative_path LIKE ?2 ESCAPE '|'"));
      CORVANA_TRY(stmt.bind_all(lib.root, "Movies\\Title 31234 (2009)\\%"));
      std::int64_t rows = 0;
      while (true) {
        CORVANA_TRY_ASSIGN(bool has_row, stmt.step());
        if (!has_row) return rows;
        ++rows;
      }
    });
    check(found, state);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_MatchExistingItemLikeBaseline)->Unit(benchmark::kMicrosecond);

// Runs last: each iteration deletes another series with its 14 episode files, excluding them.
void BM_DeleteSeries(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto deleted = db::with_tx_delete_media_item(*lib.db, lib.next_series_to_delete++, true);
    check(deleted, state);
  }
}
BENCHMARK(BM_DeleteSeries)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Reading catalogue rows and writing them as JSON records: the inner loop of every list the page
// asks for. Reports rows per second for a table of cards read through one cached statement.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "common/json.hpp"
#include "db/mod.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace corvana;

void BM_RowsToJson(benchmark::State& state) {
  testing::TempDir dir;
  auto db = *db::open_database(dir / "library.db");
  const auto rows = state.range(0);
  (void)db->with_tx([&](db::Transaction& tx) -> common::Status {
    for (std::int64_t i = 0; i < rows; ++i) {
      CORVANA_TRY(tx->execute(
          "INSERT INTO media_items (media_type, title, normalized_name, year, created_at, "
          "updated_at) VALUES ('movie', ?1, ?2, ?3, ?4, ?4)",
          fmt::format("标题 \"{}\" 第{}部", i, i % 7), fmt::format("title {}", i),
          std::int64_t{1950 + i % 70}, db::now_rfc3339()));
    }
    return {};
  });

  for (auto _ : state) {
    auto json = db->with_conn([](db::Connection& c) -> common::Result<std::string> {
      CORVANA_TRY_ASSIGN(auto stmt,
                         c.prepare_cached("SELECT id, title, year, poster_path FROM media_items "
                                          "ORDER BY id"));
      common::JsonWriter w;
      w.begin_array();
      while (true) {
        CORVANA_TRY_ASSIGN(bool row, stmt.step());
        if (!row) break;
        w.begin_object();
        w.field("id", *stmt.get<std::int64_t>(0));
        w.field("title", stmt.text(1));
        w.field("year", *stmt.get<std::optional<std::int64_t>>(2));
        w.field("posterPath", *stmt.get<std::optional<std::string>>(3));
        w.end_object();
      }
      w.end_array();
      return w.take();
    });
    benchmark::DoNotOptimize(json);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_RowsToJson)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

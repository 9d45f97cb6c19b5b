// Reading catalogue rows and writing them as JSON records: the inner loop of every list the page
// asks for. Reports rows per second for a table of cards read through one cached statement, along
// the walls' own path: each row read into one reused record (visit_rows) and written by its
// write_json into one array (write_json_array).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <optional>
#include <string>

#include "common/json.hpp"
#include "db/mod.hpp"
#include "db/rows.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace corvana;

// A small card, as the walls send them.
struct Card {
  std::int64_t id = 0;                       // row id
  std::string title{};                       // title
  std::optional<std::int64_t> year{};        // year
  std::optional<std::string> poster_path{};  // poster

  void write_json(common::JsonWriter& out) const {
    out.begin_object();
    out.field("id", id);
    out.field("title", title);
    out.field("year", year);
    out.field("posterPath", poster_path);
    out.end_object();
  }
};

common::Status read_card(const db::Statement& row, Card& card) {
  CORVANA_TRY_ASSIGN(card.id, row.get<std::int64_t>(0));
  CORVANA_TRY_ASSIGN(card.title, row.get<std::string>(1));
  CORVANA_TRY_ASSIGN(card.year, row.get<std::optional<std::int64_t>>(2));
  CORVANA_TRY_ASSIGN(card.poster_path, row.get<std::optional<std::string>>(3));
  return {};
}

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
      common::JsonWriter out;
      CORVANA_TRY((db::write_json_array<Card>(out, [&](const db::RowVisitor<Card>& visit) {
        return db::visit_rows(stmt, read_card, visit, "读取卡片失败");
      })));
      return out.take();
    });
    if (!json) state.SkipWithError(common::error_to_string(json.error()).c_str());
    benchmark::DoNotOptimize(json);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_RowsToJson)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

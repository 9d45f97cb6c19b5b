// The catalogue's queries on a library of realistic size: 50,000 works (40,000 films, 10,000
// series of two seasons with seven episodes each), 200,000 files, 140,000 episodes, 300,000 people
// and 650,000 credits, built once in one transaction.
//
// Reports the poster wall (default and searched, with its JSON), the filter lists, the people
// wall (unfiltered and with a role), one series detail, deleting one 14-episode series with its
// exclusions, and binding one new file to a known work. The binding is also timed with the
// case-folding LIKE form of the folder rule, which walks every active file of the root, as the
// baseline the byte range is measured against.
//
// The whole people wall groups the credits alone through idx_credits_person_work and then joins
// the people. It is timed against two baselines: the people-first statement it replaces (the form
// a search still uses) on the same indexes, and that statement held to idx_credits_person
// (INDEXED BY), the plan it had before idx_credits_person_work existed; the poster wall's baseline
// runs with that index dropped. Before timing anything the program prints the people-first plans
// and checks that all three give the same rows in the same order (credit types compared as sets,
// since their order inside a card is not promised); it stops when they differ. At the end it
// prints each pair's ratio.
#include <benchmark/benchmark.h>

#include "ratio_reporter.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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

// Times `read`, which answers a JSON text as a command would send it.
template <class Read>
void time_json(benchmark::State& state, const Read& read) {
  for (auto _ : state) {
    auto json = read();
    check(json, state);
    benchmark::DoNotOptimize(json);
  }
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

// The poster wall on the catalogue without idx_credits_person_work, which is put back afterwards.
void BM_WallDefaultWithoutCreditIndex(benchmark::State& state) {
  auto& lib = library();
  auto dropped = lib.db->with_conn([](db::Connection& conn) {
    return conn.execute_batch("DROP INDEX idx_credits_person_work");
  });
  check(dropped, state);
  time_json(state, [&] { return db::with_conn_media_wall(*lib.db, {}); });
  auto restored = lib.db->with_conn([](db::Connection& conn) {
    return conn.execute_batch(
        "CREATE INDEX idx_credits_person_work ON media_credits(person_id, media_item_id, "
        "credit_type)");
  });
  check(restored, state);
}
BENCHMARK(BM_WallDefaultWithoutCreditIndex)->Unit(benchmark::kMillisecond);

void BM_WallSearch(benchmark::State& state) {
  auto& lib = library();
  db::MediaQuery query{.search = "title 12", .sort = db::MediaSort::kYear,
                       .order = db::SortOrder::kDesc};
  time_json(state, [&] { return db::with_conn_media_wall(*lib.db, query); });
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

// The people wall's statement held to idx_credits_person, with or without the role filter.
std::string people_wall_on_person_index(bool with_role) {
  return std::string(
             "SELECT p.id, p.name, p.original_name, p.profile_path,\n"
             "COUNT(DISTINCT mc.media_item_id) AS work_count,\n"
             "GROUP_CONCAT(DISTINCT mc.credit_type) AS credit_types\n"
             "FROM people p\n"
             "JOIN media_credits mc INDEXED BY idx_credits_person ON mc.person_id = p.id\n"
             "WHERE 1 = 1") +
         (with_role ? " AND mc.credit_type = ?" : "") +
         " GROUP BY p.id ORDER BY work_count DESC, p.name COLLATE NOCASE, p.id";
}

// The cards of the statement held to idx_credits_person, read as the wall reads its own.
common::Result<std::vector<db::PeopleWallItem>> baseline_people_wall(
    db::Connection& conn, const std::optional<std::string>& role) {
  CORVANA_TRY_ASSIGN(db::Statement stmt,
                     conn.prepare_cached(people_wall_on_person_index(role.has_value())));
  if (role) CORVANA_TRY(stmt.bind(1, *role));
  return db::read_all(stmt, [](const db::Statement& row) -> common::Result<db::PeopleWallItem> {
    db::PeopleWallItem card;
    CORVANA_TRY_ASSIGN(card.id, row.get<std::int64_t>(0));
    CORVANA_TRY_ASSIGN(card.name, row.get<std::string>(1));
    CORVANA_TRY_ASSIGN(card.original_name, row.get<std::optional<std::string>>(2));
    CORVANA_TRY_ASSIGN(card.profile_path, row.get<std::optional<std::string>>(3));
    CORVANA_TRY_ASSIGN(card.work_count, row.get<std::int64_t>(4));
    std::string types(row.text(5));
    for (std::size_t start = 0;;) {
      const std::size_t comma = types.find(',', start);
      card.credit_types.push_back(types.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return card;
  });
}

// The JSON of `cards` read by `read` on one connection, as the wall's command writes it.
template <typename Read>
common::Result<std::string> cards_json(db::Db& db, const Read& read) {
  return db.with_conn([&](db::Connection& conn) -> common::Result<std::string> {
    CORVANA_TRY_ASSIGN(const auto cards, read(conn));
    common::JsonWriter out;
    out.begin_array();
    for (const db::PeopleWallItem& card : cards) card.write_json(out);
    out.end_array();
    return out.take();
  });
}

// The people-first wall written as the wall's command writes its own, card by card as read.
common::Result<std::string> people_first_json(db::Db& db, const db::PeopleQuery& query) {
  return db.with_conn([&](db::Connection& conn) -> common::Result<std::string> {
    common::JsonWriter out;
    CORVANA_TRY(db::write_json_array<db::PeopleWallItem>(
        out, [&](const db::RowVisitor<db::PeopleWallItem>& visit) {
          return db::visit_people_wall(conn, query, visit, db::PeopleWallForm::people_first);
        }));
    return out.take();
  });
}

// The query plan of `sql`, one line per step.
std::string query_plan(db::Connection& conn, const std::string& sql) {
  auto stmt = conn.prepare("EXPLAIN QUERY PLAN " + sql);
  if (!stmt) return common::error_to_string(stmt.error());
  std::string plan;
  while (true) {
    auto has_row = stmt->step();
    if (!has_row || !*has_row) return plan;
    plan += fmt::format("    {}\n", stmt->text(3));
  }
}

// Prints both plans and compares the wall's cards with the baseline's, with and without a role.
// Answers why they differ, or nothing.
std::string compare_people_walls(db::Db& db) {
  auto compared = db.with_conn([&](db::Connection& conn) -> common::Result<std::string> {
    fmt::print("people wall, plan of the people-first statement:\n{}", [&] {
      std::string sql = people_wall_on_person_index(false);
      sql.replace(sql.find(" INDEXED BY idx_credits_person"),
                  std::string_view(" INDEXED BY idx_credits_person").size(), "");
      return query_plan(conn, sql);
    }());
    fmt::print("people wall, plan held to idx_credits_person:\n{}",
               query_plan(conn, people_wall_on_person_index(false)));
    for (const std::optional<std::string>& role :
         {std::optional<std::string>(), std::optional<std::string>("director")}) {
      CORVANA_TRY_ASSIGN(auto ours, db::people_wall(conn, {.role = role}));
      CORVANA_TRY_ASSIGN(auto people_first,
                         db::people_wall(conn, {.role = role}, db::PeopleWallForm::people_first));
      CORVANA_TRY_ASSIGN(auto theirs, baseline_people_wall(conn, role));
      for (auto* other : {&people_first, &theirs}) {
        if (ours.size() != other->size()) {
          return fmt::format("{} cards against {}", ours.size(), other->size());
        }
        for (std::size_t i = 0; i < ours.size(); ++i) {
          std::ranges::sort(ours[i].credit_types);
          std::ranges::sort((*other)[i].credit_types);
          if (!(ours[i] == (*other)[i])) return fmt::format("card {} differs", i);
        }
      }
      fmt::print("people wall{}: {} cards, equal to both baselines'\n",
                 role ? " with role " + *role : "", ours.size());
    }
    return std::string();
  });
  return compared ? *compared : common::error_to_string(compared.error());
}

// The people wall as the command reads it, in its people-first form and held to
// idx_credits_person, without and then with the role "director".
void BM_PeopleWall(benchmark::State& state) {
  db::Db& catalogue = *library().db;
  time_json(state, [&] { return db::with_conn_people_wall(catalogue, {}); });
}
BENCHMARK(BM_PeopleWall)->Unit(benchmark::kMillisecond);

void BM_PeopleWallPeopleFirst(benchmark::State& state) {
  db::Db& catalogue = *library().db;
  time_json(state, [&] { return people_first_json(catalogue, {}); });
}
BENCHMARK(BM_PeopleWallPeopleFirst)->Unit(benchmark::kMillisecond);

void BM_PeopleWallOnPersonIndex(benchmark::State& state) {
  db::Db& catalogue = *library().db;
  time_json(state, [&] {
    return cards_json(catalogue, [](db::Connection& conn) {
      return baseline_people_wall(conn, std::nullopt);
    });
  });
}
BENCHMARK(BM_PeopleWallOnPersonIndex)->Unit(benchmark::kMillisecond);

void BM_PeopleWallRole(benchmark::State& state) {
  db::Db& catalogue = *library().db;
  time_json(state, [&] { return db::with_conn_people_wall(catalogue, {.role = "director"}); });
}
BENCHMARK(BM_PeopleWallRole)->Unit(benchmark::kMillisecond);

void BM_PeopleWallRolePeopleFirst(benchmark::State& state) {
  db::Db& catalogue = *library().db;
  time_json(state, [&] { return people_first_json(catalogue, {.role = "director"}); });
}
BENCHMARK(BM_PeopleWallRolePeopleFirst)->Unit(benchmark::kMillisecond);

void BM_PeopleWallRoleOnPersonIndex(benchmark::State& state) {
  db::Db& catalogue = *library().db;
  time_json(state, [&] {
    return cards_json(catalogue, [](db::Connection& conn) {
      return baseline_people_wall(conn, std::string("director"));
    });
  });
}
BENCHMARK(BM_PeopleWallRoleOnPersonIndex)->Unit(benchmark::kMillisecond);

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

int main(int argc, char** argv) {
  if (const std::string differs = compare_people_walls(*library().db); !differs.empty()) {
    fmt::print(stderr, "the people wall differs from its baseline: {}\n", differs);
    return 1;
  }
  corvana::bench::RatioReporter reporter;
  if (!corvana::bench::run_benchmarks(argc, argv, reporter)) return 1;
  const std::pair<const char*, const char*> pairs[] = {
      {"BM_WallDefault", "BM_WallDefaultWithoutCreditIndex"},
      {"BM_PeopleWall", "BM_PeopleWallPeopleFirst"},
      {"BM_PeopleWall", "BM_PeopleWallOnPersonIndex"},
      {"BM_PeopleWallRole", "BM_PeopleWallRolePeopleFirst"},
      {"BM_PeopleWallRole", "BM_PeopleWallRoleOnPersonIndex"},
  };
  for (const auto& [ours, baseline] : pairs) {
    if (const auto r = reporter.ratio(ours, baseline)) {
      std::printf("%s takes %.2fx the time of %s\n", ours, *r, baseline);
    }
  }
  return 0;
}

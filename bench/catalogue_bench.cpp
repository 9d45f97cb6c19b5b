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

#include "db/manual_edit.hpp"
#include "db/media_items.hpp"
#include "db/media_query.hpp"
#include "db/mod.hpp"
#include "db/people.hpp"
#include "db/video_files.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace corvana;

constexpr std::int64_t kFilms = 40'000;
constexpr std::int64_t kSeries = 10'000;
constexpr std::int64_t kSeasonsPerSeries = 2;
constexpr std::int64_t kEpisodesPerSeason = 7;
constexpr std::int64_t kPeople = 300'000;
constexpr std::int64_t kCreditsPerWork = 13;  // 1 director, 2 writers, 10 cast

constexpr const char* kCountries[] = {R"(["US"])", R"(["US","GB"])", R"(["CN"])",
                                      R"(["JP"])", R"(["FR","DE"])", R"(["KR"])"};

struct Library {
  testing::TempDir dir;                       // holds library.db
  db::DbHandle db;                            // the open catalogue
  std::int64_t root = 0;                      // the one library root
  std::int64_t first_series = 0;              // id of the first series; the rest follow
  std::int64_t next_series_to_delete = 0;     // the delete benchmark walks the series from here
};

common::Status fill(db::Transaction& tx, Library& lib) {
  const std::string now = "2024-01-01T00:00:00Z";
  CORVANA_TRY(tx->execute("INSERT INTO library_roots (root_uuid, current_path) VALUES ('r', '/m')"));
  lib.root = tx->last_insert_rowid();

  for (std::int64_t p = 0; p < kPeople; ++p) {
    CORVANA_TRY(tx->execute(
        "INSERT INTO people (tmdb_id, name, original_name, profile_path, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
        p + 1, fmt::format("演员{}", p), fmt::format("Person {}", p),
        fmt::format("people/{}.jpg", p + 1), now));
  }

  auto add_work = [&](std::int64_t i, bool series) -> common::Result<std::int64_t> {
    const std::int64_t year = 1950 + i % 75;
    const bool matched = i % 5 != 0;
    const std::string title = series ? fmt::format("Show {}", i) : fmt::format("Title {}", i);
    CORVANA_TRY(tx->execute(
        "INSERT INTO media_items (tmdb_id, media_type, title, original_title, normalized_name, "
        "year, poster_path, production_countries, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)",
        matched ? std::optional<std::int64_t>(i + 1) : std::nullopt, series ? "tv" : "movie",
        title, fmt::format("Original {}", i), fmt::format("title {}", i),
        i % 50 == 0 ? std::optional<std::int64_t>() : std::optional<std::int64_t>(year),
        matched ? std::optional<std::string>(fmt::format("posters/{}.jpg", i + 1)) : std::nullopt,
        matched ? std::optional<std::string>(kCountries[i % 6]) : std::nullopt,
        fmt::format("2024-01-01T00:{:02}:{:02}Z", i / 60 % 60, i % 60)));
    const std::int64_t id = tx->last_insert_rowid();
    for (std::int64_t k = 0; k < kCreditsPerWork; ++k) {
      // A stride prime to the number of people: distinct people within a work.
      const std::int64_t person = (i * kCreditsPerWork + k) * 7919 % kPeople + 1;
      const char* type = k == 0 ? "director" : k < 3 ? "writer" : "cast";
      CORVANA_TRY(tx->execute(
          "INSERT OR IGNORE INTO media_credits (media_item_id, person_id, credit_type, "
          "character, sort_order) VALUES (?1, ?2, ?3, ?4, ?5)",
          id, person, type,
          k >= 3 ? std::optional<std::string>(fmt::format("Role {}", k)) : std::nullopt,
          k >= 3 ? std::optional<std::int64_t>(k - 3) : std::nullopt));
    }
    return id;
  };
  auto add_file = [&](std::int64_t work, std::optional<std::int64_t> episode, std::string path,
                      std::int64_t rank, const char* status) -> common::Status {
    const auto slash = path.rfind('\\');
    CORVANA_TRY(tx->execute(
        "INSERT INTO video_files (media_item_id, episode_id, library_root_id, relative_path, "
        "file_name, file_size, file_mtime, container, quality_label, quality_rank, "
        "audio_tracks, subtitle_tracks, status, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 4000000000, 1700000000, 'mkv', ?6, ?7, "
        "'[{\"codec\":\"aac\",\"channels\":2,\"lang\":\"eng\"}]', '[]', ?8, ?9, ?9)",
        work, episode, lib.root, path, path.substr(slash + 1), fmt::format("{}p", rank), rank,
        status, now));
    return {};
  };

  for (std::int64_t i = 0; i < kFilms; ++i) {
    CORVANA_TRY_ASSIGN(const std::int64_t id, add_work(i, false));
    const std::string folder = fmt::format("Movies\\Title {} ({})", i, 1950 + i % 75);
    CORVANA_TRY(add_file(id, std::nullopt, folder + fmt::format("\\Title.{}.1080p.mkv", i), 1080,
                         i % 40 == 0 ? "missing" : "active"));
    if (i % 2 == 0) {
      CORVANA_TRY(add_file(id, std::nullopt, folder + fmt::format("\\Title.{}.2160p.mkv", i), 2160,
                           "active"));
    }
  }
  for (std::int64_t i = 0; i < kSeries; ++i) {
    CORVANA_TRY_ASSIGN(const std::int64_t id, add_work(kFilms + i, true));
    if (i == 0) lib.first_series = id;
    for (std::int64_t s = 1; s <= kSeasonsPerSeries; ++s) {
      for (std::int64_t e = 1; e <= kEpisodesPerSeason; ++e) {
        CORVANA_TRY_ASSIGN(const std::int64_t episode, db::ensure_episode(tx, id, s, e));
        CORVANA_TRY(add_file(id, episode,
                             fmt::format("Series\\Show {}\\Season {}\\Show.{}.S{:02}E{:02}.mkv", i,
                                         s, i, s, e),
                             e % 3 == 0 ? 720 : 1080, "active"));
      }
    }
  }
  return {};
}

Library& library() {
  static std::unique_ptr<Library> lib = [] {
    auto l = std::make_unique<Library>();
    auto db = db::open_database(l->dir / "library.db");
    if (!db) std::abort();
    l->db = *db;
    auto filled = l->db->with_tx([&](db::Transaction& tx) { return fill(tx, *l); });
    if (!filled) {
      fmt::print(stderr, "{}\n", common::error_to_string(filled.error()));
      std::abort();
    }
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

// The poster wall on the catalogue without idx_credits_person_work, which is put back afterwards.
void BM_WallDefaultWithoutCreditIndex(benchmark::State& state) {
  auto& lib = library();
  auto dropped = lib.db->with_conn([](db::Connection& conn) {
    return conn.execute_batch("DROP INDEX idx_credits_person_work");
  });
  check(dropped, state);
  for (auto _ : state) {
    auto json = db::with_conn_media_wall(*lib.db, {});
    check(json, state);
    benchmark::DoNotOptimize(json);
  }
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

void BM_PeopleWall(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto json = db::with_conn_people_wall(*lib.db, {});
    check(json, state);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_PeopleWall)->Unit(benchmark::kMillisecond);

void BM_PeopleWallPeopleFirst(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto json = people_first_json(*lib.db, {});
    check(json, state);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_PeopleWallPeopleFirst)->Unit(benchmark::kMillisecond);

void BM_PeopleWallOnPersonIndex(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto json = cards_json(*lib.db, [](db::Connection& conn) {
      return baseline_people_wall(conn, std::nullopt);
    });
    check(json, state);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_PeopleWallOnPersonIndex)->Unit(benchmark::kMillisecond);

void BM_PeopleWallRole(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto json = db::with_conn_people_wall(*lib.db, {.role = "director"});
    check(json, state);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_PeopleWallRole)->Unit(benchmark::kMillisecond);

void BM_PeopleWallRolePeopleFirst(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto json = people_first_json(*lib.db, {.role = "director"});
    check(json, state);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_PeopleWallRolePeopleFirst)->Unit(benchmark::kMillisecond);

void BM_PeopleWallRoleOnPersonIndex(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto json = cards_json(*lib.db, [](db::Connection& conn) {
      return baseline_people_wall(conn, std::string("director"));
    });
    check(json, state);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_PeopleWallRoleOnPersonIndex)->Unit(benchmark::kMillisecond);

void BM_SeriesDetail(benchmark::State& state) {
  auto& lib = library();
  const std::int64_t series = lib.first_series + kSeries / 2;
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

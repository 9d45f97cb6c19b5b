// A catalogue in a temporary folder, with helpers that insert rows by plain SQL and read values
// back. Rows written by the helpers carry the time kOldTime, so a test can tell a row that an
// operation rewrote from one it left alone. Any SQL failure in a helper throws, which fails the
// test that called it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/error.hpp"
#include "db/mod.hpp"
#include "model/tmdb.hpp"
#include "support/temp_dir.hpp"

namespace corvana::testing {

inline constexpr std::string_view kOldTime = "2000-01-01T00:00:00Z";

// The columns of a work that tests set; the rest stay NULL.
struct WorkRow {
  std::string media_type = "movie";              // "movie" or "tv"
  std::string title = "Work";                    // display title
  std::optional<std::string> normalized_name{};  // the title when absent
  std::optional<int> year{};                     // year, if any
  std::optional<std::int64_t> tmdb_id{};         // matched when set
  bool locked = false;                           // confirmed
  std::optional<std::string> poster_path{};      // poster, if any
  std::optional<std::string> original_title{};   // original-language title, if any
  std::optional<std::string> english_title{};    // English title, if any
  std::optional<std::string> countries{};        // production_countries JSON text, if any
  std::string created_at{kOldTime};              // when the work was created
};

// The columns of a video file that tests set.
struct FileRow {
  std::int64_t root = 0;                  // library root id
  std::int64_t work = 0;                  // media item id
  std::string path{};                     // relative path
  std::optional<std::int64_t> episode{};  // episode id, if any
  std::string status = "active";          // "active", "missing" or "replaced"
  std::optional<std::string> name{};      // file_name, if any
  std::optional<std::int64_t> rank{};     // quality_rank, if any
  bool locked = false;                    // binding_locked
  std::optional<std::int64_t> size{};     // file_size, if any
};

template <class T>
T must(common::Result<T> r) {
  if (!r) throw std::runtime_error(common::error_to_string(r.error()));
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

class Catalogue {
 public:
  Catalogue() : db_(must(db::open_database(dir_ / "library.db"))) {}

  db::Db& db() { return *db_; }

  // Runs one statement with bound values; answers the number of changed rows.
  template <class... A>
  std::int64_t exec(std::string_view sql, const A&... args) {
    return must(db_->with_conn([&](db::Connection& c) { return c.execute(sql, args...); }));
  }

  // The single value of a one-row query.
  template <class T, class... A>
  T one(std::string_view sql, const A&... args) {
    return must(db_->with_conn([&](db::Connection& c) { return c.query_one<T>(sql, args...); }));
  }

  std::int64_t count(std::string_view table) {
    // Table names come from the tests themselves.
    return one<std::int64_t>("SELECT COUNT(*) FROM " + std::string(table));
  }

  // The first row of a query, its columns joined by "|", NULL written as NULL.
  template <class... A>
  std::string row(std::string_view sql, const A&... args) {
    return must(db_->with_conn([&](db::Connection& c) -> common::Result<std::string> {
      CORVANA_TRY_ASSIGN(auto stmt, c.prepare(sql));
      CORVANA_TRY(stmt.bind_all(args...));
      CORVANA_TRY_ASSIGN(bool has_row, stmt.step());
      if (!has_row) return common::fail("no row");
      return join_columns(stmt);
    }));
  }

  // Every row of `table` in rowid order, one line per row, for before/after comparisons.
  std::string dump(std::string_view table) {
    return must(db_->with_conn([&](db::Connection& c) -> common::Result<std::string> {
      CORVANA_TRY_ASSIGN(auto stmt,
                         c.prepare("SELECT * FROM " + std::string(table) + " ORDER BY rowid"));
      std::string out;
      while (true) {
        CORVANA_TRY_ASSIGN(bool has_row, stmt.step());
        if (!has_row) return out;
        out += join_columns(stmt) + "\n";
      }
    }));
  }

  // Every table of the catalogue.
  std::string dump_all() {
    std::string out;
    for (const char* t :
         {"library_roots", "media_items", "seasons", "episodes", "video_files", "user_data",
          "play_state", "scan_exclusions", "people", "media_credits"}) {
      out += std::string(t) + ":\n" + dump(t);
    }
    return out;
  }

  std::int64_t add_root(std::string_view uuid, std::string_view path = "/media/disk") {
    exec("INSERT INTO library_roots (root_uuid, current_path) VALUES (?1, ?2)", uuid, path);
    return last_id();
  }

  std::int64_t add_work(const WorkRow& w) {
    exec(
        "INSERT INTO media_items (tmdb_id, media_type, title, normalized_name, year, "
        "poster_path, metadata_locked, created_at, updated_at, original_title, english_title, "
        "production_countries) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, ?9, ?10, ?11)",
        w.tmdb_id, w.media_type, w.title, w.normalized_name.value_or(w.title), w.year,
        w.poster_path, w.locked, w.created_at, w.original_title, w.english_title, w.countries);
    return last_id();
  }

  std::int64_t add_file(const FileRow& f) {
    exec(
        "INSERT INTO video_files (media_item_id, episode_id, library_root_id, relative_path, "
        "status, created_at, updated_at, file_name, quality_rank, binding_locked, file_size) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7, ?8, ?9, ?10)",
        f.work, f.episode, f.root, f.path, f.status, kOldTime, f.name, f.rank, f.locked, f.size);
    return last_id();
  }

  // The episode's id, creating its season where needed.
  std::int64_t add_episode(std::int64_t work, std::int64_t season, std::int64_t episode) {
    exec("INSERT OR IGNORE INTO seasons (media_item_id, season_number) VALUES (?1, ?2)", work,
         season);
    const auto season_id = one<std::int64_t>(
        "SELECT id FROM seasons WHERE media_item_id = ?1 AND season_number = ?2", work, season);
    exec("INSERT INTO episodes (season_id, episode_number) VALUES (?1, ?2)", season_id, episode);
    return last_id();
  }

  std::int64_t add_play_state(std::int64_t work, std::optional<std::int64_t> episode,
                              std::int64_t watched, std::int64_t play_count, std::int64_t resume_ms,
                              std::optional<std::string> last_played) {
    exec(
        "INSERT INTO play_state (media_item_id, episode_id, watched, play_count, "
        "resume_position_ms, last_played_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        work, episode, watched, play_count, resume_ms, last_played);
    return last_id();
  }

  void add_user_data(std::int64_t work, std::int64_t favorite, std::optional<double> rating,
                     std::optional<std::string> added_at) {
    exec(
        "INSERT INTO user_data (media_item_id, is_favorite, user_rating, added_at) "
        "VALUES (?1, ?2, ?3, ?4)",
        work, favorite, rating, added_at);
  }

  std::int64_t add_person(std::int64_t tmdb_id, std::string_view name) {
    exec("INSERT INTO people (tmdb_id, name, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)",
         tmdb_id, name, kOldTime);
    return last_id();
  }

  std::int64_t add_credit(std::int64_t work, std::int64_t person, std::string_view type,
                          std::optional<std::string> character = std::nullopt,
                          std::optional<std::int64_t> sort_order = std::nullopt) {
    exec(
        "INSERT INTO media_credits (media_item_id, person_id, credit_type, character, "
        "sort_order) VALUES (?1, ?2, ?3, ?4, ?5)",
        work, person, type, character, sort_order);
    return last_id();
  }

  // Makes every later statement of kind `event` ("DELETE", "INSERT", "UPDATE") on `table` fail
  // with "boom": a seam for the failure of one step of a longer write. With `when` (an SQL
  // condition on NEW or OLD, from the test itself) only the rows it holds for fail.
  void fail_on(std::string_view event, std::string_view table, std::string_view when = "1") {
    must(db_->with_conn([&](db::Connection& c) {
      return c.execute_batch("CREATE TRIGGER fail_" + std::string(table) + " BEFORE " +
                             std::string(event) + " ON " + std::string(table) + " WHEN " +
                             std::string(when) + " BEGIN SELECT RAISE(ABORT, 'boom'); END");
    }));
  }

 private:
  static std::string join_columns(const db::Statement& stmt) {
    std::string out;
    for (int i = 0; i < stmt.column_count(); ++i) {
      if (i > 0) out += '|';
      out += stmt.is_null(i) ? std::string("NULL") : std::string(stmt.text(i));
    }
    return out;
  }

  std::int64_t last_id() {
    return must(db_->with_conn(
        [](db::Connection& c) -> common::Result<std::int64_t> { return c.last_insert_rowid(); }));
  }

  TempDir dir_;      // holds library.db
  db::DbHandle db_;  // the open catalogue
};

// A fetched record with the fields every test needs; the rest stay absent.
inline model::TmdbMetadata tmdb_record(std::int64_t tmdb_id, std::string_view media_type,
                                       std::string_view title) {
  model::TmdbMetadata m;
  m.tmdb_id = tmdb_id;
  m.media_type = std::string(media_type);
  m.title = std::string(title);
  m.normalized_name = std::string(title);
  return m;
}

inline model::TmdbCredit credit(std::int64_t person_tmdb_id, std::string_view name,
                                std::string_view type,
                                std::optional<std::string> character = std::nullopt,
                                std::optional<std::int64_t> sort_order = std::nullopt) {
  model::TmdbCredit c;
  c.person_tmdb_id = person_tmdb_id;
  c.name = std::string(name);
  c.credit_type = std::string(type);
  c.character = std::move(character);
  c.sort_order = sort_order;
  return c;
}

}  // namespace corvana::testing

/*
 * Keeps the schema as a list of numbered steps and brings a database up to the newest one, using
 * SQLite's user_version to record how far it has got. The first step creates the base tables;
 * later steps add columns and tables. run_migrations reads user_version once, then applies in list
 * order each step whose number is higher. Each step runs in its own transaction, together with
 * writing its number into user_version. A failure rolls back the step in progress and stops, so
 * earlier steps stay committed and the stored version names the last step that succeeded.
 */
#include "db/migrations.hpp"

#include <fmt/format.h>

namespace corvana::db {

namespace {

// Numbers rise through the list, and steps whose number is at or below the stored version are
// skipped. A schema change is therefore a new step appended with the next number, and editing an
// existing step has no effect on databases already past it.
constexpr Migration kMigrations[] = {
    {R"sql(
CREATE TABLE library_roots (
  id            INTEGER PRIMARY KEY,
  root_uuid     TEXT UNIQUE NOT NULL,
  label         TEXT,
  current_path  TEXT NOT NULL,
  volume_serial TEXT,
  last_seen_at  TEXT
);

CREATE TABLE media_items (
  id              INTEGER PRIMARY KEY,
  tmdb_id         INTEGER,
  imdb_id         TEXT,
  media_type      TEXT NOT NULL,
  title           TEXT NOT NULL,
  original_title  TEXT,
  normalized_name TEXT NOT NULL,
  year            INTEGER,
  overview        TEXT,
  poster_path     TEXT,
  backdrop_path   TEXT,
  vote_average    REAL,
  runtime         INTEGER,
  genres          TEXT,
  tmdb_synced_at  TEXT,
  created_at      TEXT NOT NULL,
  updated_at      TEXT NOT NULL,
  UNIQUE(tmdb_id, media_type)
);
CREATE INDEX idx_media_match ON media_items(normalized_name, year);

CREATE TABLE seasons (
  id             INTEGER PRIMARY KEY,
  media_item_id  INTEGER NOT NULL REFERENCES media_items(id) ON DELETE CASCADE,
  season_number  INTEGER NOT NULL,
  tmdb_season_id INTEGER,
  air_date       TEXT,
  overview       TEXT,
  poster_path    TEXT,
  UNIQUE(media_item_id, season_number)
);

CREATE TABLE episodes (
  id              INTEGER PRIMARY KEY,
  season_id       INTEGER NOT NULL REFERENCES seasons(id) ON DELETE CASCADE,
  episode_number  INTEGER NOT NULL,
  tmdb_episode_id INTEGER,
  title           TEXT,
  overview        TEXT,
  air_date        TEXT,
  runtime         INTEGER,
  still_path      TEXT,
  UNIQUE(season_id, episode_number)
);

CREATE TABLE video_files (
  id              INTEGER PRIMARY KEY,
  media_item_id   INTEGER NOT NULL REFERENCES media_items(id) ON DELETE CASCADE,
  episode_id      INTEGER REFERENCES episodes(id) ON DELETE SET NULL,
  library_root_id INTEGER NOT NULL REFERENCES library_roots(id),
  relative_path   TEXT NOT NULL,
  file_name       TEXT,
  file_size       INTEGER,
  file_mtime      INTEGER,
  content_hash    TEXT,
  container       TEXT,
  duration_ms     INTEGER,
  width           INTEGER,
  height          INTEGER,
  quality_label   TEXT,
  quality_rank    INTEGER,
  video_codec     TEXT,
  hdr_format      TEXT,
  bitrate         INTEGER,
  audio_tracks    TEXT,
  subtitle_tracks TEXT,
  status          TEXT NOT NULL DEFAULT 'active',
  created_at      TEXT NOT NULL,
  updated_at      TEXT NOT NULL,
  UNIQUE(library_root_id, relative_path)
);
CREATE INDEX idx_files_media ON video_files(media_item_id);
CREATE INDEX idx_files_root  ON video_files(library_root_id, status);

CREATE TABLE user_data (
  media_item_id INTEGER PRIMARY KEY REFERENCES media_items(id) ON DELETE CASCADE,
  is_favorite   INTEGER NOT NULL DEFAULT 0,
  user_rating   REAL,
  added_at      TEXT
);

CREATE TABLE play_state (
  id                 INTEGER PRIMARY KEY,
  media_item_id      INTEGER NOT NULL REFERENCES media_items(id) ON DELETE CASCADE,
  episode_id         INTEGER REFERENCES episodes(id) ON DELETE CASCADE,
  watched            INTEGER NOT NULL DEFAULT 0,
  play_count         INTEGER NOT NULL DEFAULT 0,
  resume_position_ms INTEGER NOT NULL DEFAULT 0,
  last_played_at     TEXT,
  UNIQUE(media_item_id, episode_id)
);
)sql",
     1},
    {"ALTER TABLE media_items ADD COLUMN metadata_locked INTEGER NOT NULL DEFAULT 0;", 2},
    {"ALTER TABLE media_items ADD COLUMN english_title TEXT;", 3},
    {"ALTER TABLE media_items ADD COLUMN production_countries TEXT;", 4},
    {R"sql(
CREATE TABLE scan_exclusions (
  id              INTEGER PRIMARY KEY,
  library_root_id INTEGER NOT NULL REFERENCES library_roots(id) ON DELETE CASCADE,
  relative_path   TEXT NOT NULL,
  is_dir          INTEGER NOT NULL DEFAULT 0,
  created_at      TEXT NOT NULL,
  UNIQUE(library_root_id, relative_path)
);
CREATE INDEX idx_exclusions_root ON scan_exclusions(library_root_id);
)sql",
     5},
    {"ALTER TABLE video_files ADD COLUMN binding_locked INTEGER NOT NULL DEFAULT 0;", 6},
    {R"sql(
CREATE TABLE people (
  id                   INTEGER PRIMARY KEY,
  tmdb_id              INTEGER UNIQUE,
  name                 TEXT NOT NULL,
  original_name        TEXT,
  profile_path         TEXT,
  biography            TEXT,
  birthday             TEXT,
  place_of_birth       TEXT,
  known_for_department TEXT,
  details_synced_at    TEXT,
  created_at           TEXT NOT NULL,
  updated_at           TEXT NOT NULL
);

CREATE TABLE media_credits (
  id            INTEGER PRIMARY KEY,
  media_item_id INTEGER NOT NULL REFERENCES media_items(id) ON DELETE CASCADE,
  person_id     INTEGER NOT NULL REFERENCES people(id)      ON DELETE CASCADE,
  credit_type   TEXT NOT NULL,
  character     TEXT,
  sort_order    INTEGER,
  UNIQUE(media_item_id, person_id, credit_type, character)
);
CREATE INDEX idx_credits_media  ON media_credits(media_item_id);
CREATE INDEX idx_credits_person ON media_credits(person_id);
)sql",
     7},
    {"ALTER TABLE people ADD COLUMN chinese_alias TEXT;", 8},
};

}  // namespace

std::span<const Migration> migrations() { return kMigrations; }

// Applies the built-in list; the overload below accepts any list of steps.
Status run_migrations(Connection& conn) { return run_migrations(conn, migrations()); }

Status run_migrations(Connection& conn, std::span<const Migration> steps) {
  // A new SQLite database reports user_version 0, so every step runs. A database at 5 runs only 6,
  // 7 and 8.
  auto current = conn.query_one<int>("PRAGMA user_version");
  if (!current) return common::fail("读取 user_version 失败", std::move(current).error());

  for (const Migration& step : steps) {
    // current is read once and never updated in the loop, so the skip test depends on the list
    // being in ascending order.
    if (step.version <= *current) continue;
    // PRAGMA takes no parameters; the version is our own constant.
    Status applied = conn.execute_batch("BEGIN DEFERRED");
    if (applied) applied = conn.execute_batch(step.sql);
    // The version is written inside the same transaction as the step's SQL, so the commit records
    // both or neither.
    if (applied) applied = conn.execute_batch(fmt::format("PRAGMA user_version = {}", step.version));
    if (applied) applied = conn.execute_batch("COMMIT");
    if (!applied) {
      // A failed BEGIN leaves no transaction open, hence the check. The rollback's own result is
      // discarded so that the error reported is the step's original one.
      if (conn.in_transaction()) (void)conn.execute_batch("ROLLBACK");
      // The message names the failing step's version, and the underlying error is passed along
      // with it.
      return common::fail(fmt::format("应用迁移 v{} 失败", step.version),
                          std::move(applied).error());
    }
  }
  return {};
}

}  // namespace corvana::db

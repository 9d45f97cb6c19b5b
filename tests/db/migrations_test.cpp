#include "db/migrations.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "db/mod.hpp"
#include "support/temp_dir.hpp"

namespace corvana::db {
namespace {

using common::error_to_string;
using corvana::testing::TempDir;

// A raw connection (no migrations) for preparing old files.
Connection raw_open(const std::filesystem::path& path) {
  // Wraps the handle without running any migration so a test can prepare a file at an older
  // version; a failed open throws instead of returning an error.
  sqlite3* h = nullptr;
  if (sqlite3_open(path.c_str(), &h) != SQLITE_OK) throw std::runtime_error("open");
  return Connection(h);
}

// Lists user objects of one type, leaving out SQLite's own sqlite_-prefixed ones.
std::set<std::string> names(Connection& c, std::string_view type) {
  std::set<std::string> out;
  auto stmt = c.prepare(
      "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%'");
  (void)stmt->bind(1, type);
  while (*stmt->step()) out.insert(*stmt->get<std::string>(0));
  return out;
}

// Column names joined by commas in cid order, so columns added by later steps appear at the end.
std::string columns(Connection& c, std::string_view table) {
  std::string out;
  auto stmt = c.prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  (void)stmt->bind(1, table);
  while (*stmt->step()) out += (out.empty() ? "" : ",") + *stmt->get<std::string>(0);
  return out;
}

int version(Connection& c) { return *c.query_one<int>("PRAGMA user_version"); }

TEST(Migrations, NewFileReachesVersionEightWithTheWholeSchema) {
  TempDir dir;
  auto db = open_database(dir / "library.db");
  ASSERT_TRUE(db) << error_to_string(db.error());
  ASSERT_TRUE((*db)->with_conn([](Connection& c) -> Status {
    EXPECT_EQ(version(c), 8);
    EXPECT_EQ(names(c, "table"),
              (std::set<std::string>{"library_roots", "media_items", "seasons", "episodes",
                                     "video_files", "user_data", "play_state", "scan_exclusions",
                                     "people", "media_credits"}));
    EXPECT_EQ(names(c, "index"),
              (std::set<std::string>{"idx_media_match", "idx_files_media", "idx_files_root",
                                     "idx_exclusions_root", "idx_credits_media",
                                     "idx_credits_person", "idx_files_episode",
                                     "idx_credits_person_work"}));
    // Columns added by later steps come last, in step order.
    EXPECT_EQ(columns(c, "media_items"),
              "id,tmdb_id,imdb_id,media_type,title,original_title,normalized_name,year,overview,"
              "poster_path,backdrop_path,vote_average,runtime,genres,tmdb_synced_at,created_at,"
              "updated_at,metadata_locked,english_title,production_countries");
    // Only the last column is compared, the text after the final comma.
    EXPECT_EQ(columns(c, "video_files").substr(columns(c, "video_files").rfind(',') + 1),
              "binding_locked");
    EXPECT_EQ(columns(c, "people").substr(columns(c, "people").rfind(',') + 1), "chinese_alias");
    return {};
  }));
}

TEST(Migrations, OldFileReceivesOnlyThePendingSteps) {
  TempDir dir;
  const auto path = dir / "library.db";
  {
    auto c = raw_open(path);
    // Applies the first four steps only, leaving user_version at 4.
    ASSERT_TRUE(run_migrations(c, migrations().first(4)));
    ASSERT_EQ(version(c), 4);
  }
  // Steps 1 to 4 would fail on the existing tables; opening succeeds only if they are skipped.
  auto db = open_database(path);
  ASSERT_TRUE(db) << error_to_string(db.error());
  (void)(*db)->with_conn([](Connection& c) -> Status {
    EXPECT_EQ(version(c), 8);
    EXPECT_TRUE(names(c, "table").contains("media_credits"));
    return {};
  });
  // Drops the open database before the same file is opened a second time.
  db->reset();
  // At version 8 nothing is applied again.
  ASSERT_TRUE(open_database(path));
}

// Step 5's CREATE TABLE clashes with the pre-made table, so opening fails and user_version stays
// 4: the failed step does not bump the version.
TEST(Migrations, FailingStepKeepsTheLastCommittedVersion) {
  TempDir dir;
  const auto path = dir / "library.db";
  {
    auto c = raw_open(path);
    ASSERT_TRUE(run_migrations(c, migrations().first(4)));
    // A version-4 file that already holds step 5's table: its user_version is behind its schema.
    ASSERT_TRUE(c.execute_batch("CREATE TABLE scan_exclusions (id INTEGER PRIMARY KEY)"));
  }
  auto db = open_database(path);
  ASSERT_FALSE(db);
  // error_to_string appends the SQLite cause after ": ", whereas message() in the batch test below
  // holds only the step's own text.
  EXPECT_EQ(error_to_string(db.error()), "应用迁移 v5 失败: table scan_exclusions already exists");
  auto c = raw_open(path);
  EXPECT_EQ(version(c), 4);
}

TEST(Migrations, FailingBatchRollsBackItsOwnStatements) {
  TempDir dir;
  auto c = raw_open(dir / "x.db");
  // Each Migration pairs a SQL batch with the version it sets; the second batch creates b and then
  // fails on the existing a.
  const Migration steps[] = {{"CREATE TABLE a (x);", 1},
                             {"CREATE TABLE b (x); CREATE TABLE a (y);", 2}};
  auto r = run_migrations(c, steps);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "应用迁移 v2 失败");
  // Version 1 stays and table b, created earlier in the failing batch, is gone as well.
  EXPECT_EQ(version(c), 1);
  EXPECT_EQ(names(c, "table"), std::set<std::string>{"a"});
}

// A user_version above 8 is left as it is: no step runs and no error is returned, so the file
// stays without tables.
TEST(Migrations, NewerFileOpensUntouched) {
  TempDir dir;
  const auto path = dir / "library.db";
  {
    auto c = raw_open(path);
    ASSERT_TRUE(c.execute_batch("PRAGMA user_version = 9"));
  }
  auto db = open_database(path);
  ASSERT_TRUE(db) << error_to_string(db.error());
  (void)(*db)->with_conn([](Connection& c) -> Status {
    EXPECT_EQ(version(c), 9);
    EXPECT_TRUE(names(c, "table").empty());
    EXPECT_TRUE(names(c, "index").empty());
    return {};
  });
}

TEST(Schema, ForeignKeyActions) {
  TempDir dir;
  auto db = open_database(dir / "library.db");
  ASSERT_TRUE(db);
  auto r = (*db)->with_tx([](Transaction& tx) -> Status {
    // Transaction converts to a Connection, so plain statements run inside the open transaction.
    Connection& c = tx;
    CORVANA_TRY(c.execute_batch(R"(
      INSERT INTO library_roots (id, root_uuid, current_path) VALUES (1, 'u', '/m');
      INSERT INTO media_items (id, media_type, title, normalized_name, created_at, updated_at)
        VALUES (1, 'tv', 'S', 's', 't', 't');
      INSERT INTO seasons (id, media_item_id, season_number) VALUES (1, 1, 1);
      INSERT INTO episodes (id, season_id, episode_number) VALUES (1, 1, 3);
      INSERT INTO video_files (id, media_item_id, episode_id, library_root_id, relative_path,
                               created_at, updated_at)
        VALUES (1, 1, 1, 1, 'S\S01E03.mkv', 't', 't');
      INSERT INTO play_state (media_item_id, episode_id, play_count) VALUES (1, 1, 2);
    )"));
    // Deleting the episode keeps the file, unbound, and removes the episode's play state.
    CORVANA_TRY(c.execute("DELETE FROM episodes WHERE id = 1"));
    EXPECT_EQ(*c.query_one<std::optional<std::int64_t>>(
                  "SELECT episode_id FROM video_files WHERE id = 1"),
              std::nullopt);
    EXPECT_EQ(*c.query_one<std::int64_t>("SELECT COUNT(*) FROM play_state"), 0);
    // A root that still has files cannot be deleted.
    auto del = c.execute("DELETE FROM library_roots WHERE id = 1");
    EXPECT_FALSE(del);
    // error() is read only when the delete really failed.
    if (!del) {
      EXPECT_EQ(del.error().message(), "FOREIGN KEY constraint failed");
    }
    // Two placeholders of one type may coexist; two works with one service id may not.
    CORVANA_TRY(c.execute_batch(R"(
      INSERT INTO media_items (media_type, title, normalized_name, created_at, updated_at)
        VALUES ('movie', 'A', 'a', 't', 't'), ('movie', 'B', 'b', 't', 't');
      INSERT INTO media_items (tmdb_id, media_type, title, normalized_name, created_at, updated_at)
        VALUES (7, 'movie', 'C', 'c', 't', 't');
    )"));
    EXPECT_FALSE(c.execute(
        "INSERT INTO media_items (tmdb_id, media_type, title, normalized_name, created_at, "
        "updated_at) VALUES (7, 'movie', 'D', 'd', 't', 't')"));
    return {};
  });
  ASSERT_TRUE(r) << error_to_string(r.error());
}

}  // namespace
}  // namespace corvana::db

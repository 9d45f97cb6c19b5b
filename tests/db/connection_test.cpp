/*
 * Tests the database layer over SQLite. open_database creates the data folder, requires WAL
 * journal mode and sets foreign keys, synchronous and busy timeout. with_tx rolls back a closure
 * that returns an error; a throwing closure poisons the handle for every later call.
 * snapshot_database copies to a new file only. Statement::get checks the storage class of a
 * column, and prepare_cached tolerates the same SQL running twice at once.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "db/mod.hpp"
#include "support/temp_dir.hpp"

namespace corvana::db {
namespace {

using common::error_to_string;
using corvana::testing::TempDir;

// Throws with the error text, so a failed open stops the test and shows why.
DbHandle open_fresh(const TempDir& dir) {
  auto db = open_database(dir / "data" / "library.db");
  if (!db) throw std::runtime_error(error_to_string(db.error()));
  return *db;
}

// Drops the value of a successful execute and passes only its error on, giving a Status the TRY
// macros can use.
Status insert_root(Connection& c, std::string_view uuid) {
  auto r = c.execute(
      "INSERT INTO library_roots (root_uuid, label, current_path) VALUES (?1, NULL, '/m')", uuid);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::int64_t count_roots(Db& db) {
  return *db.with_conn([](Connection& c) {
    return c.query_one<std::int64_t>("SELECT COUNT(*) FROM library_roots");
  });
}

TEST(Connection, OpensInWalModeWithForeignKeysAndTimeout) {
  TempDir dir;
  // The data folder does not exist yet, so open_database must create it.
  auto db = open_fresh(dir);  // the data folder does not exist yet
  auto settings = db->with_conn([](Connection& c) -> Result<std::string> {
    CORVANA_TRY_ASSIGN(auto mode, c.query_one<std::string>("PRAGMA journal_mode"));
    CORVANA_TRY_ASSIGN(auto fk, c.query_one<std::int64_t>("PRAGMA foreign_keys"));
    CORVANA_TRY_ASSIGN(auto sync, c.query_one<std::int64_t>("PRAGMA synchronous"));
    CORVANA_TRY_ASSIGN(auto busy, c.query_one<std::int64_t>("PRAGMA busy_timeout"));
    return mode + "," + std::to_string(fk) + "," + std::to_string(sync) + "," + std::to_string(busy);
  });
  ASSERT_TRUE(settings) << error_to_string(settings.error());
  // SQLite reports synchronous NORMAL as 1, and the busy timeout is in milliseconds.
  EXPECT_EQ(*settings, "wal,1,1,5000");
}

TEST(Connection, RefusesAFileThatCannotUseWal) {
  // An in-memory database answers "memory" to the WAL request.
  auto db = open_database("file:corvana-mem?mode=memory");
  ASSERT_FALSE(db);
  EXPECT_EQ(error_to_string(db.error()),
            "未能启用 WAL 模式（实际为 memory）；数据库文件可能位于不支持 WAL 的位置");
}

TEST(Connection, WalAnswerIgnoresAsciiCase) {
  EXPECT_TRUE(is_wal_journal_mode("wal"));
  EXPECT_TRUE(is_wal_journal_mode("WAL"));
  EXPECT_TRUE(is_wal_journal_mode("Wal"));
  EXPECT_FALSE(is_wal_journal_mode("delete"));
  EXPECT_FALSE(is_wal_journal_mode("wal2"));
  // Only ASCII case is ignored. Any other text, including a longer one, is not WAL.
  EXPECT_FALSE(is_wal_journal_mode("w|l"));
}

TEST(Connection, ReportsAFolderThatCannotBeCreated) {
  TempDir dir;
  // A regular file named blocker stands where a folder is needed, so creating blocker/data fails.
  // The message names that folder.
  dir.write("blocker", "x");
  auto db = open_database(dir / "blocker" / "data" / "library.db");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().message(), "创建数据库目录失败：" + (dir / "blocker" / "data").string());
}

TEST(Transactions, ClosureErrorRollsBackEverythingAndPassesThrough) {
  TempDir dir;
  auto db = open_fresh(dir);
  auto r = db->with_tx([](Transaction& tx) -> Status {
    CORVANA_TRY(insert_root(tx, "a"));
    CORVANA_TRY(insert_root(tx, "b"));
    // Both inserts go back, and the closure's own error comes out with no context added. The
    // handle is not poisoned and takes the next write.
    return common::fail("closure's own error");
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(error_to_string(r.error()), "closure's own error");
  EXPECT_EQ(count_roots(*db), 0);
  EXPECT_FALSE(db->poisoned());

  ASSERT_TRUE(db->with_tx([](Transaction& tx) { return insert_root(tx, "c"); }));
  EXPECT_EQ(count_roots(*db), 1);
}

TEST(Transactions, ThrowingClosurePoisonsEveryLaterCall) {
  TempDir dir;
  auto db = open_fresh(dir);
  // The exception leaves with_tx unchanged. After it, reads, writes and snapshots all fail with
  // kPoisonedMessage.
  EXPECT_THROW(db->with_tx([](Transaction& tx) -> Status {
    (void)insert_root(tx, "a");
    throw std::logic_error("bug");
  }),
               std::logic_error);
  const std::string poisoned(kPoisonedMessage);
  auto read = db->with_conn([](Connection& c) { return c.query_one<std::int64_t>("SELECT 1"); });
  ASSERT_FALSE(read);
  EXPECT_EQ(error_to_string(read.error()), poisoned);
  auto write = db->with_tx([](Transaction& tx) { return insert_root(tx, "b"); });
  ASSERT_FALSE(write);
  EXPECT_EQ(error_to_string(write.error()), poisoned);
  auto snap = db->snapshot_database(dir / "copy.db");
  ASSERT_FALSE(snap);
  EXPECT_EQ(error_to_string(snap.error()), poisoned);

  // The write of the throwing closure was rolled back.
  auto check = open_database(dir / "data" / "library.db");
  ASSERT_TRUE(check);
  EXPECT_EQ(count_roots(**check), 0);
}

TEST(Snapshot, CopiesConsistentlyAndRefusesAnExistingFile) {
  TempDir dir;
  auto db = open_fresh(dir);
  ASSERT_TRUE(db->with_tx([](Transaction& tx) { return insert_root(tx, "a"); }));

  const auto dest = dir / "snapshot.db";
  ASSERT_TRUE(db->snapshot_database(dest));
  // The copy opens as a database of its own and holds the row written before the snapshot.
  auto copy = open_database(dest);
  ASSERT_TRUE(copy);
  EXPECT_EQ(count_roots(**copy), 1);

  dir.write("occupied.db", "not empty");
  // An existing destination is refused, and the message names its path.
  auto again = db->snapshot_database(dir / "occupied.db");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "导出数据库到 " + (dir / "occupied.db").string() + " 失败");

  // A path with an invalid UTF-8 byte is refused. The message shows it with that byte replaced by
  // U+FFFD.
  auto bad = db->snapshot_database(dir / "bad\xFF.db");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "备份目标路径含非法字符：" + (dir / "bad\xEF\xBF\xBD.db").string());
}

TEST(Statements, ReadsCheckTheStorageClass) {
  TempDir dir;
  auto db = open_fresh(dir);
  // NULL fails where a value is required and reads as nullopt into an optional. Text fails as an
  // integer even through an optional. An integer reads as a double but not as a string.
  auto r = db->with_conn([](Connection& c) -> Status {
    CORVANA_TRY_ASSIGN(auto stmt, c.prepare("SELECT NULL, 'text', 3, 2.5"));
    CORVANA_TRY_ASSIGN(bool row, stmt.step());
    EXPECT_TRUE(row);
    EXPECT_FALSE(stmt.get<std::int64_t>(0));              // NULL where a value is required
    EXPECT_FALSE(stmt.get<std::int64_t>(1));              // text in an integer column
    EXPECT_FALSE(stmt.get<std::optional<std::int64_t>>(1));
    EXPECT_EQ(*stmt.get<std::optional<std::string>>(0), std::nullopt);
    EXPECT_EQ(*stmt.get<std::int64_t>(2), 3);
    EXPECT_EQ(*stmt.get<double>(2), 3.0);                 // an integer reads as a real
    EXPECT_FALSE(stmt.get<std::string>(2));               // but not as text
    EXPECT_EQ(*stmt.get<double>(3), 2.5);
    return {};
  });
  ASSERT_TRUE(r) << error_to_string(r.error());
}

TEST(Statements, CachedStatementCanBeUsedWhileBusy) {
  TempDir dir;
  auto db = open_fresh(dir);
  auto r = db->with_conn([](Connection& c) -> Result<std::int64_t> {
    const char* sql = "SELECT ?1 + 1";
    // The cached statement stays mid-step while query_one runs the same SQL. outer gives 1 + 1 = 2
    // and inner 10 + 1 = 11, so the result is 2 * 100 + 11 = 211.
    CORVANA_TRY_ASSIGN(auto outer, c.prepare_cached(sql));
    CORVANA_TRY(outer.bind(1, std::int64_t{1}));
    CORVANA_TRY(outer.step());
    // The same text again while the first copy is still stepping.
    CORVANA_TRY_ASSIGN(auto inner, c.query_one<std::int64_t>(sql, std::int64_t{10}));
    CORVANA_TRY_ASSIGN(auto first, outer.get<std::int64_t>(0));
    return first * 100 + inner;
  });
  ASSERT_TRUE(r) << error_to_string(r.error());
  EXPECT_EQ(*r, 211);
}

}  // namespace
}  // namespace corvana::db

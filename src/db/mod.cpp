#include "db/mod.hpp"

#include <fmt/format.h>

#include <mutex>
#include <system_error>

#include "common/utf8.hpp"
#include "db/migrations.hpp"

namespace corvana::db {

Connection::Connection(Connection&& other) noexcept { *this = std::move(other); }

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = other.db_;
    cache_ = std::move(other.cache_);
    other.db_ = nullptr;
    other.cache_.clear();
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  for (auto& [sql, cached] : cache_) sqlite3_finalize(cached.stmt);
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
      SQLITE_OK) {
    return std::unexpected(sqlite_error(db_));
  }
  return Statement(stmt, db_, nullptr);
}

Result<Statement> Connection::prepare_cached(std::string_view sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &stmt, nullptr) != SQLITE_OK) {
      return std::unexpected(sqlite_error(db_));
    }
    it = cache_.emplace(std::string(sql), CachedStatement{stmt, false}).first;
  }
  if (it->second.in_use) return prepare(sql);
  it->second.in_use = true;
  return Statement(it->second.stmt, db_, &it->second.in_use);
}

Status Connection::execute_batch(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    Error e = sqlite_error(db_);
    if (message) {
      e = Error(common::to_valid_utf8(message)).set_sqlite_code(e.sqlite_code());
      sqlite3_free(message);
    }
    return std::unexpected(std::move(e));
  }
  return {};
}

void Db::rollback_quietly() {
  if (conn_.in_transaction()) (void)conn_.execute_batch("ROLLBACK");
}

Status Db::snapshot_database(const std::filesystem::path& dest) {
  const std::string& native = dest.native();
  if (!common::is_valid_utf8(native)) {
    return common::fail("备份目标路径含非法字符：" + common::to_valid_utf8(native));
  }
  return with_conn([&](Connection& conn) -> Status {
    auto failed = [&](Error e) {
      return common::fail(fmt::format("导出数据库到 {} 失败", native), std::move(e));
    };
    auto stmt = conn.prepare("VACUUM INTO ?1");
    if (!stmt) return failed(std::move(stmt).error());
    if (auto b = stmt->bind(1, native); !b) return failed(std::move(b).error());
    if (auto r = stmt->run(); !r) return failed(std::move(r).error());
    return {};
  });
}

namespace {

// Indexes outside the numbered schema, added to files at exactly the version this program writes,
// so user_version stays 8 and any reader of the schema still reads the file. Each is one statement
// in autocommit mode: it is created whole or not at all.
//   - idx_files_episode: deleting a series would otherwise scan every file row once per episode
//     to null its episode_id.
//   - idx_credits_person_work: the people wall reads each person's works and credit types; from
//     idx_credits_person alone every credit costs a jump into the table, scattered over the file,
//     which on a large catalogue is most of the wall's time. This index holds all three columns in
//     the order the wall groups them.
Status ensure_extra_indexes(Connection& conn) {
  CORVANA_TRY(common::context(
      conn.execute_batch("CREATE INDEX IF NOT EXISTS idx_files_episode ON video_files(episode_id)"),
      "创建 video_files(episode_id) 索引失败"));
  return common::context(
      conn.execute_batch("CREATE INDEX IF NOT EXISTS idx_credits_person_work\n"
                         "ON media_credits(person_id, media_item_id, credit_type)"),
      "创建 media_credits(person_id, media_item_id, credit_type) 索引失败");
}

// SQLite counts every allocation under a global mutex, for statistics this program never reads;
// writing a row allocates several times. The setting is taken only before SQLite initialises;
// later it is refused and nothing changes.
void skip_memory_statistics() {
  static std::once_flag once;
  std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

bool is_wal_journal_mode(std::string_view answer) {
  return answer.size() == 3 && (answer[0] | 0x20) == 'w' && (answer[1] | 0x20) == 'a' &&
         (answer[2] | 0x20) == 'l';
}

Result<DbHandle> open_database(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) {
      return common::fail("创建数据库目录失败：" + common::to_valid_utf8(parent.native()),
                          Error(ec.message()));
    }
  }

  skip_memory_statistics();
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(
      path.c_str(), &handle,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection conn(handle);  // closes the handle on every early return below
  if (rc != SQLITE_OK) {
    return common::fail("打开数据库失败：" + common::to_valid_utf8(path.native()),
                        sqlite_error(handle));
  }

  CORVANA_TRY_ASSIGN(const std::string mode,
                     common::context(conn.query_one<std::string>("PRAGMA journal_mode=WAL"),
                                     "设置 WAL 模式失败"));
  if (!is_wal_journal_mode(mode)) {
    return common::fail(fmt::format(
        "未能启用 WAL 模式（实际为 {}）；数据库文件可能位于不支持 WAL 的位置", mode));
  }
  if (sqlite3_busy_timeout(conn.handle(), 5000) != SQLITE_OK) {
    return common::fail("设置 busy_timeout 失败", sqlite_error(conn.handle()));
  }
  if (auto r = conn.execute_batch("PRAGMA foreign_keys = 1"); !r) {
    return common::fail("启用外键约束失败", std::move(r).error());
  }
  if (auto r = conn.execute_batch("PRAGMA synchronous = NORMAL"); !r) {
    return common::fail("设置 synchronous=NORMAL 失败", std::move(r).error());
  }
  // Temporary B-trees (a grouping, a sort) and the pages a savepoint must be able to restore stay
  // in memory; in a temporary file each page would cost a write call.
  if (auto r = conn.execute_batch("PRAGMA temp_store = MEMORY"); !r) {
    return common::fail("设置 temp_store=MEMORY 失败", std::move(r).error());
  }

  CORVANA_TRY(run_migrations(conn));

  CORVANA_TRY_ASSIGN(const std::int64_t version,
                     common::context(conn.query_one<std::int64_t>("PRAGMA user_version"),
                                     "读取 user_version 失败"));
  if (version == kSchemaVersion) CORVANA_TRY(ensure_extra_indexes(conn));

  return std::make_shared<Db>(std::move(conn));
}

}  // namespace corvana::db

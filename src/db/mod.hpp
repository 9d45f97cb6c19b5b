// The catalogue's one connection, its lock and its transactions.
//
// open_database runs once at start-up: it creates the folder of library.db, opens the file,
// switches it to write-ahead logging, sets the busy timeout, foreign keys and synchronous mode,
// brings the schema up to date (migrations.hpp) and puts the connection behind the lock of Db.
// From then on every database access of the program is one closure run by with_conn (reads, in
// autocommit mode) or with_tx (writes, inside BEGIN DEFERRED … COMMIT), one closure at a time.
//
// The lock is not re-entrant: a closure works only with the Connection or Transaction it was
// given and never calls with_conn, with_tx or snapshot_database again. A closure that returns an
// error leaves the lock usable (with_tx rolls back first); a closure that throws leaves the lock
// poisoned for the rest of the process, and every later call fails with kPoisonedMessage.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "common/error.hpp"
#include "common/string_hash.hpp"
#include "common/time.hpp"
#include "db/statement.hpp"

namespace corvana::db {

using common::now_rfc3339;

inline constexpr std::string_view kPoisonedMessage =
    "数据库连接锁已中毒（poisoned）：先前持锁线程发生 panic";

// One SQLite connection with a cache of prepared statements.
class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* handle) : db_(handle) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  ~Connection();

  sqlite3* handle() const { return db_; }

  // A fresh statement, finalised when it goes out of scope.
  Result<Statement> prepare(std::string_view sql);
  // A statement from the connection's cache, prepared on first use and reset when it goes out of
  // scope. For fixed SQL text that runs often. If the cached copy is busy (a nested use of the same
  // text), a fresh statement is prepared instead.
  Result<Statement> prepare_cached(std::string_view sql);

  // Runs one or more statements without parameters.
  Status execute_batch(std::string_view sql);

  // Runs one cached statement with `args` bound to ?1, ?2, …; answers the number of changed rows.
  template <class... A>
  Result<std::int64_t> execute(std::string_view sql, const A&... args) {
    CORVANA_TRY_ASSIGN(Statement stmt, prepare_cached(sql));
    CORVANA_TRY(stmt.bind_all_in_place(args...));
    CORVANA_TRY(stmt.run());
    return changes();
  }

  // The single column of the first row, or nullopt when there is no row.
  template <class T, class... A>
  Result<std::optional<T>> query_optional(std::string_view sql, const A&... args) {
    CORVANA_TRY_ASSIGN(Statement stmt, prepare_cached(sql));
    CORVANA_TRY(stmt.bind_all_in_place(args...));
    CORVANA_TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row) return std::optional<T>{};
    CORVANA_TRY_ASSIGN(T value, stmt.template get<T>(0));
    return std::optional<T>(std::move(value));
  }

  // The single column of the first row; no row is an error.
  template <class T, class... A>
  Result<T> query_one(std::string_view sql, const A&... args) {
    CORVANA_TRY_ASSIGN(std::optional<T> value, query_optional<T>(sql, args...));
    if (!value) return common::fail("Query returned no rows");
    return std::move(*value);
  }

  std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
  std::int64_t changes() const { return sqlite3_changes64(db_); }
  // Rows inserted, updated or deleted through this connection since it opened.
  std::int64_t total_changes() const { return sqlite3_total_changes64(db_); }
  bool in_transaction() const { return db_ && !sqlite3_get_autocommit(db_); }

 private:
  struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;  // prepared once, finalised with the connection
    bool in_use = false;           // a Statement currently holds it
  };

  void close();

  sqlite3* db_ = nullptr;
  // Keyed by SQL text. Node-based, so the in_use flags keep their addresses.
  std::unordered_map<std::string, CachedStatement, common::StringHash, std::equal_to<>> cache_;
};

// The connection inside an open transaction; a Transaction is usable wherever a Connection is.
class Transaction {
 public:
  explicit Transaction(Connection& conn) : conn_(conn) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  Connection& connection() { return conn_; }
  operator Connection&() { return conn_; }
  Connection* operator->() { return &conn_; }

  // The time of this transaction's new rows, taken at its first use: a scan's batch formats it
  // once for all its new works and files (insert_placeholder_item, save_new_file), which then
  // carry one time.
  const std::string& now() {
    if (now_.empty()) now_ = now_rfc3339();
    return now_;
  }

 private:
  Connection& conn_;
  std::string now_;  // see now(); empty until first asked for
};

// The one connection behind the one lock.
class Db {
 public:
  explicit Db(Connection conn) : conn_(std::move(conn)) {}
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Runs `f(Connection&)` under the lock, outside any explicit transaction; answers its result.
  template <class F>
  auto with_conn(F&& f) -> std::invoke_result_t<F, Connection&> {
    using R = std::invoke_result_t<F, Connection&>;
    std::unique_lock lock(mutex_);
    if (poisoned_) return R(common::fail(std::string(kPoisonedMessage)));
    try {
      return std::forward<F>(f)(conn_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  // Runs `f(Transaction&)` under the lock inside BEGIN DEFERRED; commits when it succeeds and rolls
  // back when it returns an error (passed through unchanged) or throws (the lock is then poisoned).
  template <class F>
  auto with_tx(F&& f) -> std::invoke_result_t<F, Transaction&> {
    using R = std::invoke_result_t<F, Transaction&>;
    std::unique_lock lock(mutex_);
    if (poisoned_) return R(common::fail(std::string(kPoisonedMessage)));
    if (auto begun = conn_.execute_batch("BEGIN DEFERRED"); !begun) {
      return R(common::fail("开启事务失败", std::move(begun).error()));
    }
    Transaction tx(conn_);
    try {
      R result = std::forward<F>(f)(tx);
      if (!result) {
        rollback_quietly();
        return result;
      }
      if (auto committed = conn_.execute_batch("COMMIT"); !committed) {
        rollback_quietly();
        return R(common::fail("提交事务失败", std::move(committed).error()));
      }
      return result;
    } catch (...) {
      rollback_quietly();
      poisoned_ = true;
      throw;
    }
  }

  // Writes a complete, consistent copy of the database into the new file `dest` (VACUUM INTO),
  // holding the lock for the whole copy.
  Status snapshot_database(const std::filesystem::path& dest);

  bool poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  void rollback_quietly();

  mutable std::mutex mutex_;
  bool poisoned_ = false;  // set for good when a closure throws while holding the lock
  Connection conn_;
};

using DbHandle = std::shared_ptr<Db>;

// Free-function forms, as the rest of the program calls them.
template <class F>
auto with_conn(Db& db, F&& f) {
  return db.with_conn(std::forward<F>(f));
}
template <class F>
auto with_tx(Db& db, F&& f) {
  return db.with_tx(std::forward<F>(f));
}
inline Status snapshot_database(Db& db, const std::filesystem::path& dest) {
  return db.snapshot_database(dest);
}

// True when the answer to "PRAGMA journal_mode=WAL" means WAL: "wal" in any ASCII case.
bool is_wal_journal_mode(std::string_view answer);

// Opens (creating if needed) and configures library.db at `path`, migrates it, and answers the
// shared handle.
Result<DbHandle> open_database(const std::filesystem::path& path);

}  // namespace corvana::db

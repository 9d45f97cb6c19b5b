// Prepared statements with typed binding and strict typed column reads.
//
// Values are always bound, never spliced. Reads check SQLite's storage class: a NULL where a value
// is required, or text where an integer belongs, is a read error rather than a silent 0. A
// Statement is reset when it goes out of scope, so every statement of a transaction closure is
// finished before COMMIT or ROLLBACK runs.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/error.hpp"

namespace corvana::db {

using common::Error;
using common::Result;
using common::Status;

// SQLite's message for the last failure on `db`, with its extended result code.
Error sqlite_error(sqlite3* db);

class Connection;

// The argument types whose text, if any, a statement can read where it lies: a type that only
// converts to a string (a path) would be bound as a temporary that dies at once.
template <class T>
inline constexpr bool kBindsInPlace =
    std::is_arithmetic_v<T> || std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::string> ||
    std::is_same_v<T, std::string_view> || std::is_same_v<T, const char*> || std::is_same_v<T, char*>;
template <class T>
inline constexpr bool kBindsInPlace<std::optional<T>> = kBindsInPlace<T>;

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3_stmt* stmt, sqlite3* db, bool* in_use)
      : stmt_(stmt), db_(db), in_use_(in_use) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept { *this = std::move(other); }
  Statement& operator=(Statement&& other) noexcept;
  ~Statement() { release(); }

  // Binding; indexes start at 1.
  Status bind(int index, std::nullptr_t);
  Status bind(int index, std::int64_t v);
  Status bind(int index, int v) { return bind(index, static_cast<std::int64_t>(v)); }
  Status bind(int index, bool v) { return bind(index, static_cast<std::int64_t>(v ? 1 : 0)); }
  Status bind(int index, double v);
  Status bind(int index, std::string_view v);
  Status bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
  Status bind(int index, const char* v) { return bind(index, std::string_view(v)); }
  template <class T>
  Status bind(int index, const std::optional<T>& v) {
    if (!v) return bind(index, nullptr);
    return bind(index, *v);
  }

  // Binds `args` to ?1, ?2, … in order.
  template <class... A>
  Status bind_all(const A&... args) {
    int index = 0;
    Status status;
    ((status ? (status = bind(++index, args), 0) : 0), ...);
    return status;
  }

  // Like bind_all, but text is read where it lies instead of copied: only for arguments that
  // outlive this Statement, whose release drops every binding.
  template <class... A>
  Status bind_all_in_place(const A&... args) {
    static_assert((kBindsInPlace<std::decay_t<A>> && ...),
                  "text bound in place must be the argument itself, not a temporary made from it");
    copy_text_ = false;
    Status status = bind_all(args...);
    copy_text_ = true;
    return status;
  }

  // Binds `value` to the parameter called `name` (":since"); a name the statement does not hold is
  // a programming error, reported as an error value.
  template <class T>
  Status bind_named(const char* name, const T& value) {
    const int index = sqlite3_bind_parameter_index(stmt_, name);
    if (index == 0) return common::fail("SQL 参数不存在：" + std::string(name));
    return bind(index, value);
  }

  // Runs the statement once more with `args` bound to ?1, ?2, …, so a statement prepared once
  // serves a whole list of values.
  template <class... A>
  Status rerun(const A&... args) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    CORVANA_TRY(bind_all(args...));
    return run();
  }

  // Runs one step: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Runs the statement to completion, ignoring any rows.
  Status run();

  // Typed column reads (0-based columns). Supported: std::int64_t, int, bool, double,
  // std::string, and std::optional of each (NULL → nullopt).
  template <class T>
  Result<T> get(int column) const;

  int column_count() const { return sqlite3_column_count(stmt_); }
  bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  // The raw text of a column (empty for NULL); valid until the next step.
  std::string_view text(int column) const;
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  void release();
  Error column_error(int column, const char* expected) const;

  sqlite3_stmt* stmt_ = nullptr;  // owned unless in_use_ is set (then owned by the cache)
  sqlite3* db_ = nullptr;         // the connection, for error messages
  bool* in_use_ = nullptr;        // the cache slot's busy flag when this statement is cached
  bool copy_text_ = true;         // bound text is copied (see bind_all_in_place)
};

template <>
Result<std::int64_t> Statement::get<std::int64_t>(int column) const;
template <>
Result<int> Statement::get<int>(int column) const;
template <>
Result<bool> Statement::get<bool>(int column) const;
template <>
Result<double> Statement::get<double>(int column) const;
template <>
Result<std::string> Statement::get<std::string>(int column) const;
template <>
Result<std::optional<std::int64_t>> Statement::get<std::optional<std::int64_t>>(int column) const;
template <>
Result<std::optional<int>> Statement::get<std::optional<int>>(int column) const;
template <>
Result<std::optional<bool>> Statement::get<std::optional<bool>>(int column) const;
template <>
Result<std::optional<double>> Statement::get<std::optional<double>>(int column) const;
template <>
Result<std::optional<std::string>> Statement::get<std::optional<std::string>>(
    int column) const;

}  // namespace corvana::db

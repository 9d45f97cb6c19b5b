/*
 * Implements the Statement wrapper over a sqlite3_stmt: binding each value type through SQLite's
 * bind calls, stepping with failures turned into Error values that carry SQLite's message and
 * extended code, and typed column reads that check the storage class before converting. A
 * Statement either finalizes its handle or, when it holds a cache slot's busy flag, resets the
 * handle, clears its bindings and hands the slot back. Moving transfers both the handle and the
 * flag and nulls them in the source, so only one object releases a handle. The int and bool reads
 * go through the 64-bit read, and the optional reads turn NULL into an empty value before the
 * strict read runs.
 */
#include "db/statement.hpp"

#include <limits>

#include "common/utf8.hpp"
#include <fmt/format.h>

namespace corvana::db {

namespace {

// Gives the storage class name that column_error prints; any code not listed, in practice
// SQLITE_NULL, reads as "NULL".
const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

}  // namespace

// A null connection has no message to give, so the text falls back to a fixed out-of-memory
// message and no extended code is set; SQLite's text is passed through to_valid_utf8 before it
// becomes an Error.
Error sqlite_error(sqlite3* db) {
  Error e(common::to_valid_utf8(db ? sqlite3_errmsg(db) : "out of memory"));
  if (db) e.set_sqlite_code(sqlite3_extended_errcode(db));
  return e;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = other.stmt_;
    db_ = other.db_;
    in_use_ = other.in_use_;
    other.stmt_ = nullptr;
    other.in_use_ = nullptr;
  }
  return *this;
}

// A cached handle is reset and stripped of its bindings before its slot is marked free, so the
// next borrower starts from the first row with no stale values; an uncached handle is finalized.
// Nulling stmt_ makes a later call, such as the destructor of a moved-from object, return at once.
void Statement::release() {
  if (!stmt_) return;
  if (in_use_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *in_use_ = false;
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  in_use_ = nullptr;
}

Status Statement::bind(int index, std::nullptr_t) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return std::unexpected(sqlite_error(db_));
  return {};
}

Status Statement::bind(int index, std::int64_t v) {
  if (sqlite3_bind_int64(stmt_, index, v) != SQLITE_OK) return std::unexpected(sqlite_error(db_));
  return {};
}

Status Statement::bind(int index, double v) {
  if (sqlite3_bind_double(stmt_, index, v) != SQLITE_OK) return std::unexpected(sqlite_error(db_));
  return {};
}

// With copy_text_ set SQLite copies the bytes (SQLITE_TRANSIENT); otherwise it reads them where
// they lie (SQLITE_STATIC), so they must stay alive as long as the binding does.
Status Statement::bind(int index, std::string_view v) {
  if (sqlite3_bind_text64(stmt_, index, v.data(), v.size(),
                          copy_text_ ? SQLITE_TRANSIENT : SQLITE_STATIC, SQLITE_UTF8) !=
      SQLITE_OK) {
    return std::unexpected(sqlite_error(db_));
  }
  return {};
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The message is taken before sqlite3_reset so that it describes the failed step; the reset then
  // leaves the statement ready to run again.
  Error e = sqlite_error(db_);
  sqlite3_reset(stmt_);
  return std::unexpected(std::move(e));
}

Status Statement::run() {
  while (true) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row).error());
    if (!*row) return {};
  }
}

// A NULL column gives a null pointer here and comes back as an empty view; the length is taken
// from sqlite3_column_bytes after the text call, so bytes after an embedded NUL are kept.
std::string_view Statement::text(int column) const {
  const auto* p = sqlite3_column_text(stmt_, column);
  if (!p) return {};
  return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

// For example, an INTEGER read of column 2 named size that holds text gives "invalid column type
// at index 2 (size): expected INTEGER, found TEXT"; a nameless column prints "?".
Error Statement::column_error(int column, const char* expected) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return Error(fmt::format("invalid column type at index {} ({}): expected {}, found {}", column,
                           name ? name : "?", expected,
                           storage_class_name(sqlite3_column_type(stmt_, column))));
}

template <>
Result<std::int64_t> Statement::get<std::int64_t>(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) {
    return std::unexpected(column_error(column, "INTEGER"));
  }
  return sqlite3_column_int64(stmt_, column);
}

template <>
Result<int> Statement::get<int>(int column) const {
  auto v = get<std::int64_t>(column);
  if (!v) return std::unexpected(std::move(v).error());
  // A stored 3000000000 is above the int maximum of 2147483647 and comes back as an out-of-range
  // error instead of a wrapped value.
  if (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) {
    return std::unexpected(
        Error(fmt::format("integer {} out of range at index {}", *v, column)));
  }
  return static_cast<int>(*v);
}

template <>
Result<bool> Statement::get<bool>(int column) const {
  auto v = get<std::int64_t>(column);
  if (!v) return std::unexpected(std::move(v).error());
  // Any nonzero integer is true, so 2 reads as true; a REAL or TEXT column fails in the integer
  // read above.
  return *v != 0;
}

template <>
Result<double> Statement::get<double>(int column) const {
  const int type = sqlite3_column_type(stmt_, column);
  // INTEGER is accepted as well and converted by SQLite, so a stored 3 reads as 3.0.
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
    return std::unexpected(column_error(column, "REAL"));
  }
  return sqlite3_column_double(stmt_, column);
}

template <>
Result<std::string> Statement::get<std::string>(int column) const {
  // Only TEXT passes; a number or BLOB in the column is an error, not converted to text.
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) {
    return std::unexpected(column_error(column, "TEXT"));
  }
  return std::string(text(column));
}

namespace {

// NULL gives an empty optional; any other value goes through the strict read, so a wrong storage
// class is still an error.
template <class T>
Result<std::optional<T>> optional_of(const Statement& s, int column) {
  if (s.is_null(column)) return std::optional<T>{};
  auto v = s.get<T>(column);
  if (!v) return std::unexpected(std::move(v).error());
  return std::optional<T>(std::move(*v));
}

}  // namespace

template <>
Result<std::optional<std::int64_t>> Statement::get<std::optional<std::int64_t>>(
    int column) const {
  // The storage class asked once: the most read optional column, a size or time on every row
  // a rescan loads.
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_NULL: return std::optional<std::int64_t>{};
    case SQLITE_INTEGER: return std::optional<std::int64_t>(sqlite3_column_int64(stmt_, column));
    // REAL, TEXT and BLOB values all land here and are errors.
    default: return std::unexpected(column_error(column, "INTEGER"));
  }
}
template <>
Result<std::optional<int>> Statement::get<std::optional<int>>(int column) const {
  return optional_of<int>(*this, column);
}
template <>
Result<std::optional<bool>> Statement::get<std::optional<bool>>(int column) const {
  return optional_of<bool>(*this, column);
}
template <>
Result<std::optional<double>> Statement::get<std::optional<double>>(int column) const {
  return optional_of<double>(*this, column);
}
template <>
Result<std::optional<std::string>> Statement::get<std::optional<std::string>>(
    int column) const {
  return optional_of<std::string>(*this, column);
}

}  // namespace corvana::db

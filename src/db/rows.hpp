// Reading the rows of a prepared statement: into a list, or row by row to a visitor.
//
// The table modules prepare and bind a statement, then hand it to read_all with a function that
// maps the current row to a record. A list is answered whole or not at all: the first row that
// fails to step or to map ends the read with that error, to which the caller adds its context.
// Lists whose preparing fails with a text of its own go through query_all, which prepares, binds
// and reads in one call.
//
// The walls hand each row to a visitor as soon as it is read (visit_rows), so the page's answer and
// the website export walk the same single statement without holding a second copy of the list. A
// visitor that returns an error ends the walk with that error. write_json_array turns such a walk
// into one JSON array in a writer and drops the writer's whole buffer when the walk fails.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "db/mod.hpp"
#include "db/statement.hpp"

namespace corvana::db {

// Steps `stmt` to its end, mapping each row with `map(const Statement&) -> Result<T>`.
template <class Map>
auto read_all(Statement& stmt, Map&& map)
    -> Result<std::vector<typename std::invoke_result_t<Map&, const Statement&>::value_type>> {
  using T = typename std::invoke_result_t<Map&, const Statement&>::value_type;
  std::vector<T> rows;
  while (true) {
    CORVANA_TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row) return rows;
    CORVANA_TRY_ASSIGN(T row, map(std::as_const(stmt)));
    rows.push_back(std::move(row));
  }
}

// Prepares `sql` as a cached statement, binds `args` to ?1, ?2, … and reads every row with `map`.
// A failure to prepare comes back with `prepare_failure` over it; a failure to bind, step or map
// with `read_failure`.
template <class Map, class... A>
auto query_all(Connection& conn, std::string_view sql, std::string_view prepare_failure,
               std::string_view read_failure, Map&& map, const A&... args)
    -> decltype(read_all(std::declval<Statement&>(), map)) {
  using R = decltype(read_all(std::declval<Statement&>(), map));
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return R(common::fail(std::string(prepare_failure), std::move(stmt).error()));
  if (auto bound = stmt->bind_all(args...); !bound) {
    return R(common::fail(std::string(read_failure), std::move(bound).error()));
  }
  return common::context(read_all(*stmt, map), std::string(read_failure));
}

// Receives one row of a list; an error ends the walk.
template <class Row>
using RowVisitor = std::function<common::Status(const Row&)>;

// Steps `stmt` to its end, reading each row with `read(const Statement&, Row&) -> Status` into one
// record that is reused from row to row, and hands the record to `visit`. A row that fails to step
// or to read ends the walk with `failure` over its error; the visitor's own error passes through
// unchanged.
template <class Row, class Read>
common::Status visit_rows(Statement& stmt, Read&& read, const RowVisitor<Row>& visit,
                          std::string_view failure) {
  Row row;
  while (true) {
    auto has_row = stmt.step();
    if (!has_row) return common::fail(std::string(failure), std::move(has_row).error());
    if (!*has_row) return {};
    if (auto got = read(std::as_const(stmt), row); !got) {
      return common::fail(std::string(failure), std::move(got).error());
    }
    CORVANA_TRY(visit(row));
  }
}

// Writes the rows that `walk(visitor)` visits as a JSON array of their write_json records.
template <class Row, class Walk>
common::Status write_json_array(common::JsonWriter& out, Walk&& walk) {
  out.begin_array();
  common::Status walked = std::forward<Walk>(walk)(RowVisitor<Row>([&](const Row& row) {
    row.write_json(out);
    return common::Status{};
  }));
  if (!walked) {
    out.clear();
    return walked;
  }
  out.end_array();
  return {};
}

}  // namespace corvana::db

// Reading the rows of a prepared statement: into a list, or row by row to a visitor.
//
// The table modules prepare and bind a statement, then hand it to read_all with a function that
// maps the current row to a record. A list is answered whole or not at all: the first row that
// fails to step or to map ends the read with that error, to which the caller adds its context.
//
// The walls hand each row to a visitor as soon as it is read, so the page's answer and the website
// export walk the same single statement without holding a second copy of the list. A visitor that
// returns an error ends the walk with that error. write_json_array turns such a walk into one JSON
// array in a writer and drops the writer's whole buffer when the walk fails.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json.hpp"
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


// Receives one row of a list; an error ends the walk.
template <class Row>
using RowVisitor = std::function<common::Status(const Row&)>;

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

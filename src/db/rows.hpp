// Reading the rows of a prepared statement into a list.
//
// The table modules prepare and bind a statement, then hand it to read_all with a function that
// maps the current row to a record. A list is answered whole or not at all: the first row that
// fails to step or to map ends the read with that error, to which the caller adds its context.
#pragma once

#include <type_traits>
#include <utility>
#include <vector>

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

}  // namespace corvana::db

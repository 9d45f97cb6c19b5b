// CommandResult: the one answer of every command, and the helpers that turn a body's outcome into it.
//
// A command answers either a value, as the JSON text the page receives, or an error message that
// the page shows as it comes. Bodies end with answer(result): a value is written with the record's
// own write_json (lists as arrays, numbers and texts as JSON values, nothing as null) and an error
// chain becomes one line through error_to_string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"

namespace corvana::app {

struct CommandResult {
  bool ok = false;   // true: `text` is the value as JSON text; false: `text` is the error message
  std::string text;  // see ok
  friend bool operator==(const CommandResult&, const CommandResult&) = default;
};

inline CommandResult answer_json(std::string json) { return CommandResult{true, std::move(json)}; }
inline CommandResult answer_null() { return answer_json("null"); }
inline CommandResult answer_error(std::string message) {
  return CommandResult{false, std::move(message)};
}
inline CommandResult answer_error(const common::Error& error) {
  return answer_error(common::error_to_string(error));
}

// Writes one answer value: a record with write_json, a list of them, or a plain JSON value.
template <class T>
void write_answer(common::JsonWriter& out, const T& value) {
  if constexpr (requires { value.write_json(out); }) {
    value.write_json(out);
  } else if constexpr (requires { value.begin(); } && !std::is_convertible_v<T, std::string_view>) {
    out.begin_array();
    for (const auto& element : value) write_answer(out, element);
    out.end_array();
  } else {
    out.value(value);
  }
}

template <class T>
std::string answer_text(const T& value) {
  common::JsonWriter out;
  write_answer(out, value);
  return out.take();
}

// The value of `r` as JSON, or its error chain; a Result<void> answers null.
template <class T>
CommandResult answer(const common::Result<T>& r) {
  if (!r) return answer_error(r.error());
  if constexpr (std::is_void_v<T>) {
    return answer_null();
  } else {
    return answer_json(answer_text(*r));
  }
}

// A body that already wrote its value as JSON text.
inline CommandResult answer_written(common::Result<std::string> r) {
  if (!r) return answer_error(r.error());
  return answer_json(std::move(*r));
}

}  // namespace corvana::app

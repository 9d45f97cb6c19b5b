// Errors as values.
//
// An Error is a chain of messages, outermost first: the innermost link is the system's, SQLite's or
// a library's own text, and each caller that knows what it was doing adds its context in front of
// it ("打开数据库失败：/x/library.db" over "unable to open database file"). error_to_string joins
// the chain with ": ", which is the form every command answers to the page.
//
// Result<T> is std::expected<T, Error>. g++ 12's std::expected has no monadic members, so context
// is added with the free functions below and errors are passed up with the CORVANA_TRY macros.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvana::common {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // Puts `outer` in front of the chain.
  Error& wrap(std::string outer) {
    chain_.insert(chain_.begin(), std::move(outer));
    return *this;
  }

  // Messages, outermost first.
  const std::vector<std::string>& chain() const { return chain_; }
  // The outermost message (empty for a default-constructed error).
  const std::string& message() const {
    static const std::string empty;
    return chain_.empty() ? empty : chain_.front();
  }
  // The innermost message: the underlying system or library text.
  const std::string& root_cause() const {
    static const std::string empty;
    return chain_.empty() ? empty : chain_.back();
  }

  // SQLite's extended result code when the innermost cause came from SQLite, else 0.
  int sqlite_code() const { return sqlite_code_; }
  Error& set_sqlite_code(int code) {
    sqlite_code_ = code;
    return *this;
  }

 private:
  std::vector<std::string> chain_;  // outermost first
  int sqlite_code_ = 0;             // see sqlite_code()
};

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

// The chain joined with ": ", outermost first.
std::string error_to_string(const Error& error);

// An unexpected value holding one message.
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

// An unexpected value holding `outer` over `inner`.
inline std::unexpected<Error> fail(std::string outer, Error inner) {
  inner.wrap(std::move(outer));
  return std::unexpected<Error>(std::move(inner));
}

// Adds `outer` in front of the error of `r`, if any; values pass through unchanged.
template <class T>
Result<T> context(Result<T> r, std::string outer) {
  if (!r) r.error().wrap(std::move(outer));
  return r;
}

// Like context(), but builds the text only when there is an error.
template <class T, class F>
Result<T> with_context(Result<T> r, F&& make_outer) {
  if (!r) r.error().wrap(std::forward<F>(make_outer)());
  return r;
}

}  // namespace corvana::common

#define CORVANA_CONCAT_INNER(a, b) a##b
#define CORVANA_CONCAT(a, b) CORVANA_CONCAT_INNER(a, b)

// CORVANA_TRY(expr): evaluates a Result<void> (or any Result whose value is not needed) and returns
// its error from the enclosing function.
#define CORVANA_TRY(expr)                                                    \
  do {                                                                       \
    auto&& corvana_try_result_ = (expr);                                     \
    if (!corvana_try_result_)                                                \
      return std::unexpected(std::move(corvana_try_result_).error());        \
  } while (0)

// CORVANA_TRY_ASSIGN(lhs, expr): evaluates a Result<T>; returns its error, or moves its value into
// `lhs` (which may be a declaration: `CORVANA_TRY_ASSIGN(auto id, insert(...))`).
#define CORVANA_TRY_ASSIGN(lhs, expr) \
  CORVANA_TRY_ASSIGN_IMPL(CORVANA_CONCAT(corvana_try_value_, __LINE__), lhs, expr)
#define CORVANA_TRY_ASSIGN_IMPL(tmp, lhs, expr)                              \
  auto tmp = (expr);                                                         \
  if (!tmp) return std::unexpected(std::move(tmp).error());                  \
  lhs = std::move(*tmp)

// The schema of library.db and its numbered migration steps.
//
// The file carries its schema version in PRAGMA user_version. run_migrations applies, in order,
// every step whose version is above the version read at the start, each in its own transaction
// together with the new user_version. No step looks at what exists already: the version alone
// decides. A file above kSchemaVersion (written by a later program) is left untouched.
#pragma once

#include <span>
#include <string_view>

#include "db/mod.hpp"

namespace corvana::db {

// One step: its SQL batch and the version it brings the file to.
struct Migration {
  std::string_view sql;  // one or more statements, executed as one batch
  int version;           // written to user_version in the step's transaction
};

inline constexpr int kSchemaVersion = 8;

// The eight steps, in order.
std::span<const Migration> migrations();

// Applies the pending steps of `migrations()` to `conn`.
Status run_migrations(Connection& conn);

// Applies the pending steps of `steps` (the seam the tests use to make a step fail).
Status run_migrations(Connection& conn, std::span<const Migration> steps);

}  // namespace corvana::db

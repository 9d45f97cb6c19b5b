// The answer of apply_tmdb_match.
#pragma once

#include <cstdint>
#include <string>

#include "common/json.hpp"

namespace corvana::app {

struct ApplyMatchOutcome {
  enum class Kind {
    Applied,             // "applied": the match was stored on the work
    ConflictNeedsMerge,  // "conflictNeedsMerge": another work holds the entry; nothing changed
  };
  Kind kind = Kind::Applied;  // see Kind
  std::int64_t into_id = 0;   // ConflictNeedsMerge: the work that holds the entry

  // {"kind"} or {"kind","intoId"}
  void write_json(common::JsonWriter& out) const;
};

std::string serialize_apply_match_outcome(const ApplyMatchOutcome& outcome);

}  // namespace corvana::app

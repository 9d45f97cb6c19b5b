// The credited people of a work: its directors, its writers and the head of its cast, with their
// English names.
//
// collect_credits() turns a detail's credits into the list the catalogue keeps: every "Director"
// in crew order, then one writer credit per person ("Screenplay", "Writer" or "Story", at their
// first such entry), then the first ten cast entries by billing order (entries without an order
// last) that have a name. fill_english_names() then asks for the same credits in "en-US"
// (fetch_english_credit_names) and sets each credit's original_name; its failure is only logged.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.hpp"
#include "model/tmdb.hpp"
#include "scraper/tmdb_client.hpp"
#include "scraper/tmdb_records.hpp"

namespace corvana::scraper {

std::vector<model::TmdbCredit> collect_credits(std::optional<Credits> credits);

model::TmdbCredit credit_from_crew(const CrewMember& entry, std::string name, std::string credit_type);

// By `order`, an absent order counting as the largest 64-bit integer.
std::weak_ordering compare_cast_order(const CastMember& a, const CastMember& b);

// Person id → the first non-blank name met in the cast, then the crew; empty on 404.
common::Result<std::unordered_map<std::int64_t, std::string>> fetch_english_credit_names(
    const TmdbClient& client, std::int64_t work_id, bool tv, std::string_view language);

// Sets every credit's original_name from the English credits; a failure writes one diagnostic
// line and leaves the credits as they were. No request for an empty credit list.
void fill_english_names(const TmdbClient& client, model::TmdbMetadata& metadata, bool tv);

}  // namespace corvana::scraper

// Text helpers for values read from metadata-service answers.
//
// Every optional text taken from an answer passes through non_blank before it is used or stored,
// so no such text is ever stored empty; every date is reduced to its year by year_of_date, and a
// search hit's year is taken by hit_year for ordering and for matching alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scraper/tmdb_records.hpp"

namespace corvana::scraper {

// `text` without leading and trailing Unicode white space, or nothing when nothing is left.
std::optional<std::string> non_blank(std::string_view text);
inline std::optional<std::string> non_blank(const std::string& text) {
  return non_blank(std::string_view(text));
}
std::optional<std::string> non_blank(const std::optional<std::string>& text);

// The year of a date text such as "1999-03-31": the first four bytes after trimming, read as a
// signed decimal number (an optional "+" or "-", then digits only); nothing otherwise.
std::optional<std::int32_t> year_of_date(const std::optional<std::string>& date);

// The year of a search hit: of its release date, else of its first air date.
std::optional<std::int32_t> hit_year(const SearchHit& hit);

}  // namespace corvana::scraper

/*
 * Trims and drops blank texts, and reads a year from the head of a date text; hit_year chains two
 * year_of_date calls.
 */
#include "scraper/tmdb_text.hpp"

#include "common/ascii.hpp"
#include "common/unicode.hpp"

namespace corvana::scraper {

std::optional<std::string> non_blank(std::string_view text) {
  const std::string_view trimmed = common::trim(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> non_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return non_blank(std::string_view(*text));
}

std::optional<std::int32_t> year_of_date(const std::optional<std::string>& date) {
  if (!date) return std::nullopt;
  const std::string_view trimmed = common::trim(*date);
  // Fewer than four bytes after trimming gives nothing: "99" has no year.
  if (trimmed.size() < 4) return std::nullopt;
  const std::string_view head = trimmed.substr(0, 4);
  std::size_t pos = 0;
  bool negative = false;
  // A sign takes the first of the four bytes, so "-123-01-01" gives -123 and "+2001" gives 200.
  // With at most four digits, the value cannot overflow.
  if (head[0] == '+' || head[0] == '-') {
    negative = head[0] == '-';
    pos = 1;
  }
  std::int32_t value = 0;
  for (; pos < head.size(); ++pos) {
    const char c = head[pos];
    if (!common::is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::optional<std::int32_t> hit_year(const SearchHit& hit) {
  // A release date that is present but unreadable also falls through to the first air date.
  if (auto y = year_of_date(hit.release_date)) return y;
  return year_of_date(hit.first_air_date);
}

}  // namespace corvana::scraper

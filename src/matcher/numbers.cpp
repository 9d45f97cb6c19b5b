/*
 * Turns captured text into numbers. read_decimal and read_year strip an optional sign and pass the
 * digits to read_digits with their own type's maximum as the limit, so an oversized capture reads
 * as nothing instead of wrapping. read_numeral tries read_decimal first, then walks the text code
 * point by code point, keeping a pending unit and a running total.
 */
#include "matcher/numbers.hpp"

#include <limits>

#include "common/unicode.hpp"
#include "common/utf8.hpp"

namespace corvana::matcher {

namespace {

// One or more ASCII digits and nothing else, as long as the value stays within `limit`.
std::optional<std::uint64_t> read_digits(std::string_view text, std::uint64_t limit) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after every digit keeps value small: with limit at most 2^32 - 1, value * 10 + 9
    // never nears the 64-bit range before the check fails.
    if (value > limit) return std::nullopt;
  }
  return value;
}

// The value of a Chinese digit numeral, or -1.
int chinese_digit(char32_t c) {
  switch (c) {
    case U'一': return 1;
    case U'二': return 2;
    case U'两': return 2;
    case U'三': return 3;
    case U'四': return 4;
    case U'五': return 5;
    case U'六': return 6;
    case U'七': return 7;
    case U'八': return 8;
    case U'九': return 9;
    default: return -1;
  }
}

}  // namespace

std::optional<std::uint32_t> read_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto value = read_digits(text, std::numeric_limits<std::uint32_t>::max());
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<std::int32_t> read_year(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) + (negative ? 1 : 0);
  const auto value = read_digits(text, limit);
  if (!value) return std::nullopt;
  const auto signed_value = negative ? -static_cast<std::int64_t>(*value)
                                     : static_cast<std::int64_t>(*value);
  return static_cast<std::int32_t>(signed_value);
}

std::optional<std::uint32_t> read_numeral(std::string_view text) {
  text = common::trim(text);
  if (text.empty()) return std::nullopt;
  if (auto value = read_decimal(text)) return value;

  constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t unit = 0;
  std::uint64_t total = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = common::decode_utf8(text, pos);
    if (c >= U'0' && c <= U'9') {
      unit = unit * 10 + (c - U'0');
    } else if (const int digit = chinese_digit(c); digit >= 0) {
      unit = static_cast<std::uint64_t>(digit);
    } else if (c == U'十' || c == U'百') {
      // A multiplier takes the pending unit, or 1 when there is none: 二十三 sets unit 2, adds 20 at
      // 十, then sets unit 3, giving 23; 十二 adds 10, then sets unit 2.
      total += (c == U'十' ? 10 : 100) * (unit == 0 ? 1 : unit);
      unit = 0;
    } else if (c == U'零' || c == U'〇') {
      continue;
    } else {
      return std::nullopt;
    }
    if (unit > kLimit || total > kLimit) return std::nullopt;
  }
  // total and unit can each fit while their sum does not.
  if (total + unit > kLimit) return std::nullopt;
  return static_cast<std::uint32_t>(total + unit);
}

}  // namespace corvana::matcher

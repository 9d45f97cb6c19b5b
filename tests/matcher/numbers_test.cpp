/*
 * Tests the three number readers from numbers.hpp. Each one is driven by a table of strings and
 * expected optional results, and a failing case prints its input text. read_decimal and read_year
 * take ASCII digits only, while read_numeral also reads Chinese numerals.
 */
#include "matcher/numbers.hpp"

#include <gtest/gtest.h>

namespace corvana::matcher {
namespace {

// read_decimal accepts an optional leading plus and ASCII digits only. It rejects values above
// 4294967295, the largest uint32_t, so "4294967296" gives no value.
TEST(Numbers, DecimalReadsAsciiDigitsOnly) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> value;
  };
  const Case cases[] = {
      {"7", 7},
      {"007", 7},
      {"+12", 12},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1a", std::nullopt},
      {"\uFF11\uFF12", std::nullopt},  // full-width digits
      {"\u0661", std::nullopt},        // Arabic-Indic one
  };
  for (const auto& c : cases) EXPECT_EQ(read_decimal(c.text), c.value) << c.text;
}

// read_year also takes a minus sign and covers the whole int32_t range. The lowest case is written
// -2147483647 - 1 because 2147483648 does not fit in an int literal before negation.
TEST(Numbers, YearTakesASignAndFitsThirtyTwoBits) {
  struct Case {
    std::string_view text;
    std::optional<std::int32_t> value;
  };
  const Case cases[] = {
      {"2019", 2019},
      {"+1999", 1999},
      {"-5", -5},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", std::nullopt},
      {"20\uFF11\uFF19", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_year(c.text), c.value) << c.text;
}

// read_numeral combines units and numerals ("一百零五" is 105) and accepts mixed ASCII digits ("十2" is
// 12). In "二五" the five replaces the pending two, giving 5. Surrounding ASCII spaces are accepted,
// but a lone ideographic space, a trailing letter or 千 gives no value.
TEST(Numbers, ChineseNumerals) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> value;
  };
  const Case cases[] = {
      {"十二", 12},
      {"二十", 20},
      {"二十三", 23},
      {"一百零五", 105},
      {"百", 100},
      {"两百", 200},
      {"〇", 0},
      {"十2", 12},
      {"二五", 5},  // a numeral replaces the pending unit
      {"十", 10},
      {"九十九", 99},
      {"12", 12},
      {" 三 ", 3},
      {"\u3000", std::nullopt},
      {"", std::nullopt},
      {"十a", std::nullopt},
      {"\uFF13", std::nullopt},  // full-width 3
      {"千", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_numeral(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace corvana::matcher

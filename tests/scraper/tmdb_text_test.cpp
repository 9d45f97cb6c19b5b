#include "scraper/tmdb_text.hpp"

#include <gtest/gtest.h>

namespace corvana::scraper {
namespace {

TEST(YearOfDate, ReadsTheFirstFourBytesAfterTrimming) {
  struct Case {
    std::optional<std::string> date;
    std::optional<std::int32_t> year;
  };
  const Case cases[] = {
      {" 2001-09-11", 2001},
      {"\xE3\x80\x80" "2010-01-01\t", 2010},  // an ideographic space is white space too
      {"1999", 1999},
      {"+199-01-01", 199},
      {"-123", -123},
      {"0000-01-01", 0},
      {"199", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {std::nullopt, std::nullopt},
      {"x001-01-01", std::nullopt},
      {"20-1-01-01", std::nullopt},
      {"+-12", std::nullopt},
      {"20\xC3\xA9" "1", std::nullopt},  // the fourth byte ends inside "é"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(year_of_date(c.date), c.year) << c.date.value_or("<absent>");
  }
}

TEST(NonBlank, TrimsUnicodeWhiteSpaceAndDropsWhatIsLeftEmpty) {
  EXPECT_EQ(non_blank(std::string_view("  黑客帝国 \n")), "黑客帝国");
  EXPECT_EQ(non_blank(std::string_view("\xE3\x80\x80\xC2\xA0")), std::nullopt);
  EXPECT_EQ(non_blank(std::optional<std::string>()), std::nullopt);
  EXPECT_EQ(non_blank(std::optional<std::string>("")), std::nullopt);
  EXPECT_EQ(non_blank(std::optional<std::string>(" a b ")), "a b");
}

}  // namespace
}  // namespace corvana::scraper

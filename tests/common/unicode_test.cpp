#include "common/unicode.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "common/time.hpp"
#include "common/utf8.hpp"

namespace corvana::common {
namespace {

TEST(Unicode, LowerCaseIsFullMappingInTheRootLocale) {
  // A Turkish environment must not change the mapping.
  setenv("LANG", "tr_TR.UTF-8", 1);
  setenv("LC_ALL", "tr_TR.UTF-8", 1);
  std::setlocale(LC_ALL, "");
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"IMAX", "imax"},
      {"İstanbul", "i\xCC\x87stanbul"},  // İ → i + combining dot: the text grows
      {"ÀÉÎ Straße", "àéî straße"},
      {"流浪地球", "流浪地球"},
      {"ＡＢＣ", "ａｂｃ"},
      {"", ""},
      {"bad\xFF", "bad\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
  unsetenv("LC_ALL");
  std::setlocale(LC_ALL, "C");
}

TEST(Unicode, TrimUsesWhiteSpaceProperty) {
  EXPECT_EQ(trim("\u3000 \u00A0标题\t\n"), "标题");
  EXPECT_EQ(trim("  a b  "), "a b");
  EXPECT_EQ(trim("\u3000\u3000"), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("x"), "x");
}

TEST(Unicode, AlphanumericClasses) {
  EXPECT_TRUE(is_alphanumeric(U'a'));
  EXPECT_TRUE(is_alphanumeric(U'中'));
  EXPECT_TRUE(is_alphanumeric(U'7'));
  EXPECT_TRUE(is_alphanumeric(U'Ⅻ'));  // Nl
  EXPECT_TRUE(is_alphanumeric(U'²'));  // No
  EXPECT_FALSE(is_alphanumeric(U'-'));
  EXPECT_FALSE(is_alphanumeric(U'\u3000'));
  EXPECT_FALSE(is_alphanumeric(U'\u0301'));  // a combining mark is neither
}

TEST(Utf8, ValidityAndRepair) {
  EXPECT_TRUE(is_valid_utf8("ok 你好 \xEF\xBF\xBD"));
  EXPECT_FALSE(is_valid_utf8("\xF5\x80\x80\x80"));
  EXPECT_EQ(to_valid_utf8("a\x80z"), "a\xEF\xBF\xBDz");
}

TEST(Time, Rfc3339HasFixedWidthAndZ) {
  EXPECT_EQ(format_rfc3339(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(format_rfc3339(1740816309), "2025-03-01T08:05:09Z");
  const std::string now = now_rfc3339();
  ASSERT_EQ(now.size(), 20u);
  EXPECT_EQ(now[10], 'T');
  EXPECT_EQ(now.back(), 'Z');
}

}  // namespace
}  // namespace corvana::common

#include "common/unicode.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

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

TEST(Unicode, AsciiAlphanumericsAreTheUnicodeOnes) {
  // ASCII is answered without ICU; every character must get ICU's answer all the same.
  for (char32_t c = 0; c < 0x80; ++c) {
    const auto cp = static_cast<UChar32>(c);
    const int8_t type = u_charType(cp);
    const bool unicode = u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) ||
                         type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
                         type == U_OTHER_NUMBER;
    EXPECT_EQ(is_alphanumeric(c), unicode) << static_cast<int>(c);
  }
}

TEST(Utf8, ValidityAndRepair) {
  EXPECT_TRUE(is_valid_utf8("ok 你好 \xEF\xBF\xBD"));
  EXPECT_FALSE(is_valid_utf8("\xF5\x80\x80\x80"));
  EXPECT_EQ(to_valid_utf8("a\x80z"), "a\xEF\xBF\xBDz");
}

TEST(Utf8, ValidityAroundLongAsciiRuns) {
  // ASCII goes by in blocks of eight bytes: a bad byte must be found at any place around them.
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"12345678", true},
      {"1234567890abcdefg", true},
      {"12345678\x80", false},
      {"1234567\x80", false},
      {"123456789\xC3", false},              // cut short at the end
      {"12345678\xC3\xA9" "12345678", true},  // é between two blocks
      {"1234567\xC3\xA9" "12345678\xFF", false},
      {"abcdefgh\xEF\xBF\xBD" "abcdefgh", true},
      {"abcdefgh\xED\xA0\x80" "abcdefgh", false},  // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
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

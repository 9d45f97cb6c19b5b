#include "common/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace corvana::common {
namespace {

TEST(JsonWriter, KeepsKeyOrderAndWritesAbsentAsNull) {
  JsonWriter w;
  w.begin_object();
  w.field("zeta", std::int64_t{1});
  w.field("alpha", std::optional<std::string>{});
  w.field("list", std::optional<double>{2.5});
  w.key("nested");
  w.begin_array();
  w.value(true);
  w.null();
  w.begin_object();
  w.end_object();
  w.end_array();
  w.field("last", "x");
  w.end_object();
  EXPECT_EQ(w.str(), R"({"zeta":1,"alpha":null,"list":2.5,"nested":[true,null,{}],"last":"x"})");
}

TEST(JsonWriter, EscapesControlCharactersAndKeepsUnicode) {
  JsonWriter w;
  w.value(std::string_view("a\"b\\c\n\t\x01 你好 \xF0\x9F\x8E\xAC"));
  EXPECT_EQ(w.str(), "\"a\\\"b\\\\c\\n\\t\\u0001 你好 \xF0\x9F\x8E\xAC\"");
  EXPECT_EQ(nlohmann::json::parse(w.str()).get<std::string>(),
            "a\"b\\c\n\t\x01 你好 \xF0\x9F\x8E\xAC");
}

TEST(JsonWriter, ReplacesInvalidUtf8) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"ok\xFF", "ok\xEF\xBF\xBD"},                           // stray byte
      {"\xE4\xBD", "\xEF\xBF\xBD"},                           // truncated sequence: one U+FFFD
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},               // overlong: each byte replaced
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xE4\xBD" "a", "\xEF\xBF\xBD" "a"},                   // text after a bad sequence is kept
      {"你\xFF好\"", "你\xEF\xBF\xBD好\\\""},                     // valid text on both sides
      {"\xEF\xBF\xBD" "x", "\xEF\xBF\xBD" "x"},                   // a literal U+FFFD stays as it is
  };
  for (const auto& c : cases) {
    JsonWriter w;
    w.value(c.in);
    EXPECT_EQ(w.str(), "\"" + std::string(c.out) + "\"") << "input bytes: " << c.in.size();
  }
}

TEST(JsonWriter, EscapesFoundAnywhereInLongText) {
  // Plain text is passed eight bytes at a time: a byte to escape or check must be found at every
  // place of a block, next to bytes just inside the plain range (space, DEL, "!", "[", "]").
  struct Case {
    std::string_view byte;     // put into the text
    std::string_view written;  // what the writer makes of it
  };
  const Case cases[] = {
      {"\"", "\\\""}, {"\\", "\\\\"}, {"\x1f", "\\u001f"},       {"\n", "\\n"},
      {"\x80", "\xEF\xBF\xBD"},   {"\xC3\xA9", "\xC3\xA9"},         {"\x7f", "\x7f"},
  };
  const std::string plain = " !#[]~\x7f abcdefghijklmnopq";
  for (const auto& c : cases) {
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      JsonWriter w;
      w.value(plain.substr(0, at) + std::string(c.byte) + plain.substr(at));
      EXPECT_EQ(w.str(),
                "\"" + plain.substr(0, at) + std::string(c.written) + plain.substr(at) + "\"")
          << "byte " << static_cast<int>(static_cast<unsigned char>(c.byte[0])) << " at " << at;
    }
  }
  // Text that grows most when written: six bytes for every control character, three for every
  // stray byte.
  JsonWriter controls;
  controls.value(std::string(200, '\x01'));
  std::string six;
  for (int i = 0; i < 200; ++i) six += "\\u0001";
  EXPECT_EQ(controls.str(), "\"" + six + "\"");
  JsonWriter stray;
  stray.value(std::string(100, '\xFF'));
  std::string three;
  for (int i = 0; i < 100; ++i) three += "\xEF\xBF\xBD";
  EXPECT_EQ(stray.str(), "\"" + three + "\"");
}

TEST(JsonWriter, NumbersRoundTripAndNonFiniteIsNull) {
  JsonWriter w;
  w.begin_array();
  w.value(std::numeric_limits<std::int64_t>::min());
  w.value(0.1);
  w.value(7.0);
  w.value(std::nan(""));
  w.value(std::numeric_limits<double>::infinity());
  w.end_array();
  EXPECT_EQ(w.str(), "[-9223372036854775808,0.1,7,null,null]");
}

TEST(JsonWriter, WholeDoublesWithTheirFraction) {
  JsonWriter w(JsonWriter::WholeDoubles::kWithFraction);
  w.begin_array();
  for (double d : {8.0, 7.5, 0.0, -3.0, 1e21, 1e-7, 123456789012.0, std::nan("")}) w.value(d);
  w.value(std::int64_t{8});
  w.end_array();
  EXPECT_EQ(w.str(), "[8.0,7.5,0.0,-3.0,1e+21,1e-07,123456789012.0,null,8]");
}

}  // namespace
}  // namespace corvana::common

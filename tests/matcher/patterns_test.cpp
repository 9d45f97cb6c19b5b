/*
 * Tests the compiled pattern table. pattern(id) returns a Regex, while pattern_text and
 * pattern_name give its source and name. render_matches flattens every find_all result into one
 * string, so each table case compares a single expected string. The checks cover splicing of the
 * tag list, compilation of every id under distinct names, edge-case matches, Unicode word
 * boundaries, the \b rewriter, compile-error messages, and engine errors counting as no match. A
 * last check makes sure concurrent first use compiles each pattern exactly once and hands every
 * thread the same object.
 */
#include "matcher/patterns.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <latch>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "matcher/matcher.hpp"

namespace corvana::matcher {
namespace {

// Every match of `id` in `subject`, as "whole{g1,g2,…}" joined by " | "; groups are listed up to
// the last one that took part, "-" for one that did not, and the braces are left out when none did.
std::string render_matches(PatternId id, std::string_view subject) {
  std::string out;
  for (const Match& m : pattern(id).find_all(subject)) {
    if (!out.empty()) out += " | ";
    out += m.text(subject);
    // last ends up as the highest group number that took part, and groups beyond it are not
    // printed. For example, "S2" under SEASON_DIR renders as "S2{-,2}": group 1 is absent and
    // group 2 holds the digit.
    std::size_t last = 0;
    for (std::size_t n = 1; n <= kMaxGroups; ++n) {
      if (m.group(n)) last = n;
    }
    // When no group took part, only the whole match is appended, as with "Specials".
    if (last == 0) continue;
    out += '{';
    for (std::size_t n = 1; n <= last; ++n) {
      if (n > 1) out += ',';
      // Any group up to last that did not take part is shown as "-", so positions stay aligned.
      out += std::string(m.group_text(subject, n).value_or("-"));
    }
    out += '}';
  }
  return out;
}

// kTagAlts contains 75 separators, which means 76 alternatives, and both tag patterns contain it
// verbatim. The lengths pin the surrounding text: 785 - 773 leaves 12 extra characters for Tags,
// and 816 - 773 leaves 43 for DcBeforeTag.
TEST(Patterns, TagAlternationIsSplicedIntoBothTagPatterns) {
  EXPECT_EQ(kTagAlts.size(), 773u);
  EXPECT_EQ(std::count(kTagAlts.begin(), kTagAlts.end(), '|'), 75);  // 76 alternatives
  EXPECT_EQ(pattern_text(PatternId::Tags).size(), 785u);
  EXPECT_EQ(pattern_text(PatternId::DcBeforeTag).size(), 816u);
  EXPECT_NE(pattern_text(PatternId::Tags).find(kTagAlts), std::string::npos);
  EXPECT_NE(pattern_text(PatternId::DcBeforeTag).find(kTagAlts), std::string::npos);
}

// The ids are 0 to kPatternCount - 1, cast to PatternId. Because the set collapses duplicates, its
// size equals kPatternCount only if every name differs.
TEST(Patterns, AllTwentyThreeCompileUnderDistinctNames) {
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < kPatternCount; ++i) {
    const auto id = static_cast<PatternId>(i);
    names.insert(pattern_name(id));
    EXPECT_NO_THROW(pattern(id)) << pattern_name(id);
  }
  EXPECT_EQ(names.size(), kPatternCount);
  EXPECT_EQ(pattern_name(PatternId::Sxe), "SXE");
  EXPECT_EQ(pattern_name(PatternId::SeasonDir), "SEASON_DIR");
}

TEST(Patterns, EdgeCases) {
  struct Case {
    PatternId id;
    std::string_view subject;
    std::string_view matches;  // render_matches() form; "" for none
  };
  // NXEP ignores "1920x1080", and BARE_YEAR refuses five-digit runs and "2160p". PAREN_YEAR
  // accepts mixed brackets but refuses 1899 and 2100. SEASON_DIR puts the number in group 1, 2 or
  // 3 for the "Season", "S" and 第…季 forms. SXE still captures full-width digits even though the
  // readers reject them.
  const Case cases[] = {
      {PatternId::Nxep, "1920x1080", ""},
      {PatternId::Nxep, "show 1x02", "1x02{1,02}"},
      {PatternId::BareYear, "19999", ""},
      {PatternId::BareYear, "2160p", ""},
      {PatternId::BareYear, "blade.runner.2049.2017", "2049 | 2017"},
      {PatternId::ParenYear, "(2019)", "(2019){2019}"},
      {PatternId::ParenYear, "[2019]", "[2019]{2019}"},
      {PatternId::ParenYear, "(2019]", "(2019]{2019}"},
      {PatternId::ParenYear, "(1899)", ""},
      {PatternId::ParenYear, "(2100)", ""},
      {PatternId::SeasonDir, "Season 2", "Season 2{2}"},
      {PatternId::SeasonDir, "season.02", "season.02{02}"},
      {PatternId::SeasonDir, "S2", "S2{-,2}"},
      {PatternId::SeasonDir, "s02", "s02{-,02}"},
      {PatternId::SeasonDir, "第2季", "第2季{-,-,2}"},
      {PatternId::SeasonDir, "Specials", "Specials"},
      {PatternId::SeasonDir, "special", "special"},
      {PatternId::SeasonDir, " \u3000Specials\t", " \u3000Specials\t"},
      {PatternId::SeasonDir, "Season 2 Extras", ""},
      {PatternId::SeasonDir, "第二季", ""},
      {PatternId::SeasonDir, "Season 123", ""},
      {PatternId::Eonly, "show.e05", ".e05{e,05}"},
      {PatternId::Eonly, "第e05", "第e05{e,05}"},
      {PatternId::Eonly, "the05", ""},
      {PatternId::Tags, "dts-hd ma 5.1", "dts-hd ma 5.1"},
      {PatternId::Tags, "aac2.0", "aac2.0"},
      {PatternId::Tags, "hdr10+.x265", "hdr10 | x265"},
      {PatternId::Sxe, "s\uFF10\uFF11e\uFF10\uFF12", "s\uFF10\uFF11e\uFF10\uFF12{\uFF10\uFF11,\uFF10\uFF12}"},
  };
  // On failure, each case reports the pattern name and the quoted subject.
  for (const auto& c : cases) {
    EXPECT_EQ(render_matches(c.id, c.subject), c.matches)
        << pattern_name(c.id) << " on \"" << c.subject << "\"";
  }
}

TEST(Patterns, WordBoundaryFollowsUnicodeWordCharacters) {
  const Regex& bare_year = pattern(PatternId::BareYear);
  // Chinese characters are word characters: no boundary between 球 and 2.
  EXPECT_FALSE(bare_year.is_match("流浪地球2019"));
  // A dot on either side lets 2019 stand alone, and "1080p" gives no bare year.
  EXPECT_EQ(render_matches(PatternId::BareYear, "流浪地球.2019.1080p"), "2019");
  // A combining mark continues a word, so the year below does not stand alone.
  EXPECT_FALSE(bare_year.is_match("2019\u0301"));
  // A combining mark in front of the year also joins it to a word.
  EXPECT_FALSE(bare_year.is_match("\u0301" "2019"));
  // Connector punctuation is a word character, other punctuation is not.
  EXPECT_FALSE(bare_year.is_match("x_2019"));
  EXPECT_TRUE(bare_year.is_match("x-2019"));
  // A search that resumes after an earlier match still sees the character before it.
  EXPECT_FALSE(bare_year.find("a2019 b", 1).has_value());
}

// rewrite_word_boundaries replaces \b only outside character classes. Inside a class it is kept,
// including classes opening with a literal "]" as in "[]" or "[^]". An escaped backslash before b
// is not a boundary, and other escapes pass through untouched.
TEST(Patterns, RewriteTouchesOnlyWordBoundariesOutsideClasses) {
  const std::string boundary = rewrite_word_boundaries(R"(\b)");
  EXPECT_NE(boundary, R"(\b)");
  EXPECT_EQ(rewrite_word_boundaries(R"(a\bb)"), "a" + boundary + "b");
  EXPECT_EQ(rewrite_word_boundaries(R"([\b]x)"), R"([\b]x)");
  EXPECT_EQ(rewrite_word_boundaries(R"([]\b]x)"), R"([]\b]x)");
  // The class ends at the second "]", so only the trailing \b is rewritten.
  EXPECT_EQ(rewrite_word_boundaries(R"([^]\b]\b)"), R"([^]\b])" + boundary);
  EXPECT_EQ(rewrite_word_boundaries(R"(\\b)"), R"(\\b)");
  EXPECT_EQ(rewrite_word_boundaries(R"(\d+\s\p{L})"), R"(\d+\s\p{L})");
}

// The error message is the pattern name followed by fixed text. error_to_string then appends
// PCRE2's own reason, which is why the full string is longer.
TEST(Patterns, CompileFailureNamesThePattern) {
  const auto broken = Regex::compile("BROKEN", "(unclosed");
  ASSERT_FALSE(broken.has_value());
  const std::string message = common::error_to_string(broken.error());
  EXPECT_EQ(broken.error().message(), "BROKEN 正则编译失败（编程错误）");
  EXPECT_GT(message.size(), broken.error().message().size());  // PCRE2's reason follows
}

// For invalid UTF-8, find returns nothing and replace_all returns the input unchanged. An empty
// subject stays empty. A start offset past the end (7 on six bytes) also yields no match.
TEST(Patterns, NonMatchingSubjectsAndEngineErrorsGiveNoMatch) {
  // Invalid UTF-8 is an engine error, which counts as no match.
  EXPECT_FALSE(pattern(PatternId::Nonword).find("a\xFF b").has_value());
  EXPECT_EQ(pattern(PatternId::Nonword).replace_all("a\xFF b", " "), "a\xFF b");
  EXPECT_EQ(pattern(PatternId::Nonword).replace_all("", " "), "");
  EXPECT_FALSE(pattern(PatternId::Sxe).find("s01e02", 7).has_value());
}

// Eight threads parse a name and record the address of every pattern. Afterwards, every id must
// have been compiled exactly once and every thread must have seen the same Regex object.
TEST(Patterns, ConcurrentFirstUsesCompileEachPatternOnce) {
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<std::array<const Regex*, kPatternCount>> seen(kThreads);
  std::vector<model::ParsedName> parsed(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The latch holds each thread until all eight have arrived, so their first uses overlap.
      start.arrive_and_wait();
      parsed[static_cast<std::size_t>(t)] = parse_release_name("Breaking.Bad.S01E02.720p.WEB-DL");
      for (std::size_t i = 0; i < kPatternCount; ++i) {
        // Half the threads walk the patterns backwards so that first uses really collide.
        const std::size_t k = t % 2 == 0 ? i : kPatternCount - 1 - i;
        seen[static_cast<std::size_t>(t)][k] = &pattern(static_cast<PatternId>(k));
      }
    });
  }
  // seen and parsed are written without locks, each thread touching only its own index, so they
  // are read only after every join.
  for (auto& thread : threads) thread.join();

  for (std::size_t i = 0; i < kPatternCount; ++i) {
    const auto id = static_cast<PatternId>(i);
    EXPECT_EQ(pattern_compile_count(id), 1u) << pattern_name(id);
    for (int t = 1; t < kThreads; ++t) {
      EXPECT_EQ(seen[static_cast<std::size_t>(t)][i], seen[0][i]) << pattern_name(id);
    }
  }
  for (const auto& p : parsed) {
    EXPECT_EQ(p.title, "breaking bad");
    EXPECT_EQ(p.episode, (model::EpisodeNumber{1, 2}));
  }
}

}  // namespace
}  // namespace corvana::matcher
